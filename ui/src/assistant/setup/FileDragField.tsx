import { useEffect, useRef, useState, type ComponentPropsWithoutRef, type DragEvent, type ReactNode } from 'react'
import { Upload } from 'lucide-react'
import { cn } from '../../lib/cn'

type InputProps = Omit<ComponentPropsWithoutRef<'input'>, 'type' | 'accept' | 'multiple' | 'disabled' | 'className' | 'children'>

interface Props extends InputProps {
  onFilesSelected: (files: File[]) => void
  /** Extensions (".pdf") or media types ("image/*"), comma-separated; files of other kinds are refused. */
  accept?: string
  multiple?: boolean
  disabled?: boolean
  className?: string
  children?: ReactNode
  files?: File[]
}

// ".pdf, .doc " → "PDF, DOC ": the part after each entry's first dot, blanks kept as written.
export function acceptLabel(accept: string): string {
  return accept
    .split(',')
    .map((entry) => entry.slice(entry.indexOf('.') + 1))
    .join(', ')
    .toUpperCase()
}

const acceptEntries = (accept: string) =>
  accept
    .split(',')
    .map((entry) => entry.trim().toLowerCase())
    .filter((entry) => entry !== '')

// The chooser's attribute without the blanks of the written list, which some choosers take literally.
export const acceptAttribute = (accept: string) => acceptEntries(accept).join(',')

// The media types of the extensions fields ask for, so a file named without one still passes.
const EXTENSION_TYPES: Record<string, string> = {
  '.pdf': 'application/pdf',
  '.doc': 'application/msword',
  '.docx': 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  '.txt': 'text/plain',
  '.md': 'text/markdown',
}

// As the chooser filters: by the name's ending (or its media type) for ".ext", by the media type otherwise.
export function acceptsFile(accept: string, file: { name: string; type: string }): boolean {
  const entries = acceptEntries(accept)
  if (entries.length === 0) return true
  const name = file.name.toLowerCase()
  const type = file.type.toLowerCase()
  return entries.some((entry) => {
    if (entry.startsWith('.')) return name.endsWith(entry) || (type !== '' && EXTENSION_TYPES[entry] === type)
    return entry.endsWith('/*') ? type.startsWith(entry.slice(0, -1)) : type === entry
  })
}

// "PDF, DOC or MD": the kinds a refusal names.
function kindsText(accept: string): string {
  const kinds = acceptEntries(accept).map((entry) => entry.replace(/^\./, '').toUpperCase())
  return kinds.length > 1 ? `${kinds.slice(0, -1).join(', ')} or ${kinds.at(-1)}` : (kinds[0] ?? '')
}

export const refusalText = (accept: string, refused: readonly File[]) =>
  `${refused.map((f) => `"${f.name}"`).join(', ')} ${refused.length > 1 ? 'are' : 'is'} not a ${kindsText(accept)} file. Choose one of those.`

function setInputFiles(input: HTMLInputElement, files: FileList | File[]) {
  if (typeof DataTransfer === 'undefined') return
  const dt = new DataTransfer()
  for (const f of Array.from(files)) dt.items.add(f)
  input.files = dt.files
}

// A drop box around a hidden file input: drag files onto it or click to choose.
export function FileDragField({
  onFilesSelected,
  accept,
  multiple = false,
  disabled = false,
  className,
  children,
  files,
  onChange,
  ...inputProps
}: Props) {
  const input = useRef<HTMLInputElement>(null)
  const depth = useRef(0)
  const [dragging, setDragging] = useState(false)
  const [refused, setRefused] = useState<File[]>([])

  // Files of a kind the field does not take are named and left out; the rest go on.
  const take = (chosen: File[]) => {
    const wrong = accept ? chosen.filter((f) => !acceptsFile(accept, f)) : []
    setRefused(wrong)
    const kept = chosen.filter((f) => !wrong.includes(f))
    if (wrong.length > 0 && kept.length === 0) return
    onFilesSelected(kept)
  }

  useEffect(() => {
    if (input.current && files) setInputFiles(input.current, files)
  }, [files])

  // Nested children fire their own enter and leave events; the counter sees through them.
  const onDragEnter = (e: DragEvent) => {
    e.preventDefault()
    depth.current += 1
    if (e.dataTransfer.items && e.dataTransfer.items.length > 0) setDragging(true)
  }
  const onDragLeave = (e: DragEvent) => {
    e.preventDefault()
    const was = depth.current
    depth.current -= 1
    if (was <= 1) setDragging(false)
  }
  const onDrop = (e: DragEvent) => {
    e.preventDefault()
    setDragging(false)
    depth.current = 0
    if (disabled) return
    const dropped = e.dataTransfer.files
    if (!dropped || dropped.length === 0) return
    const list = Array.from(dropped)
    const el = input.current
    if (el) {
      setInputFiles(el, list)
      el.dispatchEvent(new Event('change', { bubbles: true }))
    }
    // The chooser's filter does not apply to drops: the kind is checked here.
    take(list)
  }

  const holding = !!files && files.length > 0

  return (
    <div className="flex flex-col gap-2">
      <div
        role="button"
        tabIndex={disabled ? -1 : 0}
        aria-disabled={disabled}
        data-testid="file-drag-field"
        data-dragging={dragging}
        onClick={() => !disabled && input.current?.click()}
        onKeyDown={(e) => {
          if (!disabled && (e.key === 'Enter' || e.key === ' ')) input.current?.click()
        }}
        onDragEnter={onDragEnter}
        onDragLeave={onDragLeave}
        onDragOver={(e) => e.preventDefault()}
        onDrop={onDrop}
        className={cn(
          'flex flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-white/20 p-8 text-center transition hover:border-white',
          holding && 'border-green-500 hover:border-green-500',
          dragging && 'border-slate-400 hover:border-slate-400',
          disabled && 'cursor-not-allowed opacity-50 hover:border-white/20',
          className,
        )}
      >
        <input
          ref={input}
          type="file"
          className="hidden"
          accept={accept ? acceptAttribute(accept) : undefined}
          multiple={multiple}
          disabled={disabled}
          onChange={(e) => {
            onChange?.(e)
            take(Array.from(e.target.files ?? []))
          }}
          {...inputProps}
        />
        {children ?? (
          <>
            <Upload className="size-10 text-white/60" />
            <p className="text-white">{dragging ? 'Drop files here' : 'Drag files here or click to browse'}</p>
            <p className="text-xs text-white/50">
              {multiple ? 'Select multiple files' : 'Select a file'}
              {accept ? ` (${acceptLabel(accept)})` : ''}
            </p>
          </>
        )}
      </div>
      {refused.length > 0 && accept && (
        <p role="alert" className="text-xs text-red-400">
          {refusalText(accept, refused)}
        </p>
      )}
      {holding && (
        <div className="flex flex-wrap gap-2">
          {files.map((f, i) => (
            <span key={`${i}:${f.name}`} className="rounded-full bg-green-500/20 px-3 py-1 text-xs text-green-300">
              {f.name}
            </span>
          ))}
        </div>
      )}
    </div>
  )
}
