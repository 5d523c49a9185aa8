import { useEffect, useRef, useState, type ComponentPropsWithoutRef, type DragEvent, type ReactNode } from 'react'
import { Upload } from 'lucide-react'
import { cn } from '../../lib/cn'

type InputProps = Omit<ComponentPropsWithoutRef<'input'>, 'type' | 'accept' | 'multiple' | 'disabled' | 'className' | 'children'>

interface Props extends InputProps {
  onFilesSelected: (files: File[]) => void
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
      // The chooser's filter does not apply to drops: any file may come this way.
      setInputFiles(el, list)
      el.dispatchEvent(new Event('change', { bubbles: true }))
    }
    onFilesSelected(list)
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
          accept={accept}
          multiple={multiple}
          disabled={disabled}
          onChange={(e) => {
            onChange?.(e)
            onFilesSelected(Array.from(e.target.files ?? []))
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
