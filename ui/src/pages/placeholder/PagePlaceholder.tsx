import { Layout } from '../../shell/Layout'

// Stands in for a page that is not built yet, inside its layout.
export function PagePlaceholder({ title }: { title: string }) {
  return (
    <Layout className="flex h-full items-center justify-center">
      <div data-testid="page-placeholder" className="text-center text-slate-300">
        <h1 className="text-xl font-semibold">{title}</h1>
        <p className="text-sm text-slate-400">This page is on its way.</p>
      </div>
    </Layout>
  )
}
