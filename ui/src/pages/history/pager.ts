export const PAGE_SIZE = 10

// Pages of a list; one page when the service reports nothing.
export function totalPages(totalSessions: number | undefined): number {
  return !totalSessions ? 1 : Math.ceil(totalSessions / PAGE_SIZE)
}

// The up to five page numbers shown around page `page`.
export function pageNumbers(page: number, total: number): number[] {
  const last = Math.min(Math.max(page + 2, 5), total)
  const first = Math.max(1, last - 4)
  return Array.from({ length: last - first + 1 }, (_, i) => first + i)
}
