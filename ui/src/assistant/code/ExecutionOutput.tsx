import { COMPILATION_ERROR, type RunResult } from './judge0.types'

// Only what the program wrote; a run that failed, or did not compile, says why in red.
export function ExecutionOutput({ result }: { result: RunResult | undefined }) {
  const compileOutput = result?.status?.id === COMPILATION_ERROR ? result.compile_output : undefined
  const red = [result?.failure, compileOutput, result?.stderr].filter((t): t is string => typeof t === 'string' && t !== '')
  return (
    <div data-testid="execution-output" className="h-full overflow-auto rounded-xl bg-black/60 p-3 font-mono text-sm">
      {result?.stdout ? <pre className="whitespace-pre-wrap break-words text-gray-300">{result.stdout}</pre> : null}
      {red.map((text, i) => (
        <pre key={i} className="whitespace-pre-wrap break-words text-red-300">
          {text}
        </pre>
      ))}
    </div>
  )
}
