// A 20 KB answer: prose, headings, lists and four code blocks in three languages.
const prose = (n: number) =>
  `The event loop runs one task at a time; **microtasks** run after each task, before rendering. ` +
  `Keep handlers short and move heavy work to a worker (section ${n}), and measure with \`performance.now()\`.`

const python = `\`\`\`python
from dataclasses import dataclass

@dataclass
class Order:
    id: int
    total: float

def heavy(orders: list[Order]) -> float:
    # Sum only the paid orders, rounding to cents.
    return round(sum(o.total for o in orders if o.total > 0), 2)
\`\`\``

const ts = `\`\`\`ts
interface Job { id: string; run(): Promise<void> }

export async function drain(queue: Job[], limit = 4): Promise<number> {
  let done = 0
  const workers = Array.from({ length: limit }, async () => {
    for (let job = queue.shift(); job; job = queue.shift()) { await job.run(); done++ }
  })
  await Promise.all(workers)
  return done
}
\`\`\``

const sql = `\`\`\`sql
SELECT c.name, COUNT(o.id) AS orders, SUM(o.total) AS revenue
FROM customers c
LEFT JOIN orders o ON o.customer_id = c.id AND o.status = 'paid'
WHERE c.created_at >= DATE '2024-01-01'
GROUP BY c.name
HAVING COUNT(o.id) > 3
ORDER BY revenue DESC;
\`\`\``

const code = [python, ts, sql, python.replace('heavy', 'light')]

export function buildAnswer(target = 20 * 1024): string {
  const parts: string[] = ['# Answer\n\nHere is how to think about it.']
  for (let i = 1; parts.join('\n\n').length < target; i++) {
    parts.push(`## Step ${i}: ${i % 3 === 0 ? 'Measure' : 'Plan'}`)
    parts.push(prose(i) + ' ' + prose(i + 100))
    parts.push(`- first point of step ${i}\n- second point with *emphasis*\n- third point with \`code\``)
    if (i % 3 === 0 && code.length > 0) parts.push(code.shift() as string)
    parts.push(`1. do this\n2. then that\n3. and check ${i}`)
  }
  while (code.length > 0) parts.push(code.shift() as string)
  return parts.join('\n\n').slice(0, target)
}

export function chunks(text: string, count = 400): string[] {
  const size = Math.ceil(text.length / count)
  return Array.from({ length: count }, (_, i) => text.slice(0, Math.min(text.length, (i + 1) * size)))
}
