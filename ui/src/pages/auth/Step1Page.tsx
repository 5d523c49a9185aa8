import { useNavigate } from '@tanstack/react-router'
import { Welcome } from './Welcome'

export function Step1Page() {
  const navigate = useNavigate()
  return <Welcome label="Get Started" onPress={() => void navigate({ to: '/auth/step2' })} />
}
