import { config } from '../../lib/config'

export function SupportLine() {
  const address = config.services.supportEmail
  return (
    <p className="mt-4 text-center text-sm text-white/70">
      Need Help? Contact us at{' '}
      <a href={`mailto:${address}`} className="text-purple-300 underline">
        {address}
      </a>
    </p>
  )
}

export function ProductName({ className }: { className?: string }) {
  return (
    <span className={`bg-gradient-to-r from-purple-400 to-blue-400 bg-clip-text text-transparent ${className ?? ''}`}>
      {config.productName}
    </span>
  )
}
