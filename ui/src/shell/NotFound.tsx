import { Link } from '@tanstack/react-router'

// The router's "Not Found", with a way out: a frameless window has no address bar.
export function NotFound() {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 text-white">
      <p>Not Found</p>
      <Link to="/" className="rounded-md bg-white/10 px-3 py-1 text-sm hover:bg-white/20">
        Go to the home page
      </Link>
    </div>
  )
}
