import { useEffect, useState } from 'react'
import { AnimatePresence, motion } from 'motion/react'
import voiceRecognition from './illustrations/voice-recognition.svg'
import aiResponse from './illustrations/ai-response.svg'
import smartDocs from './illustrations/smart-docs.svg'

export const SLIDE_INTERVAL_MS = 5000

export const slides = [
  {
    illustration: voiceRecognition,
    title: 'Voice Recognition Technology',
    text: 'Speak naturally and let our advanced voice recognition technology transcribe your words into text with remarkable accuracy.',
  },
  {
    illustration: aiResponse,
    title: 'AI-Powered Responses',
    text: 'Get instant, intelligent answers. Our AI understands your needs and delivers relevant responses in real-time.',
  },
  {
    illustration: smartDocs,
    title: 'Smart Documentation',
    text: 'Access comprehensive and intelligent documentation effortlessly. Our smart docs feature provides context-aware suggestions and examples.',
  },
] as const

export function FeatureCarousel() {
  const [index, setIndex] = useState(0)

  useEffect(() => {
    const timer = setInterval(() => setIndex((i) => (i + 1) % slides.length), SLIDE_INTERVAL_MS)
    return () => clearInterval(timer)
  }, [])

  const slide = slides[index] ?? slides[0]
  return (
    <div className="flex h-full items-center justify-center p-6" data-testid="feature-carousel">
      {/* The old slide leaves before the new one enters. */}
      <AnimatePresence mode="wait">
        <motion.div
          key={index}
          initial={{ opacity: 0, y: 20 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: -20 }}
          transition={{ duration: 0.5 }}
          className="flex max-w-[28rem] flex-col items-center text-center"
        >
          <img src={slide.illustration} alt="" className="mb-6 size-[13rem]" />
          <h2 className="mb-3 text-[1.5rem] font-bold text-white">{slide.title}</h2>
          <p className="text-white/80">{slide.text}</p>
        </motion.div>
      </AnimatePresence>
    </div>
  )
}
