import { randomUUID } from "node:crypto";
import { mkdirSync, readFileSync, rmdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// A memory cgroup of one run: the limit holds for every process of the run together, page
// cache and tmpfs included, and the kernel counts the run's peak and its out-of-memory kills.
// It is made below the stack's own cgroup, so it only ever narrows what the stack may use.

interface Layout {
  version: 1 | 2;
  dir: string;
}

/** Where this process's memory cgroup lives, when the machine has the memory controller. */
function ownMemoryCgroup(): Layout | null {
  const root = "/sys/fs/cgroup";
  let lines: string[];
  try {
    lines = readFileSync("/proc/self/cgroup", "utf8").split("\n");
  } catch {
    return null;
  }
  // "4:memory:/path" on cgroup v1 (also on hybrid machines); "0::/path" on the unified hierarchy.
  const v1 = lines.map((l) => l.split(":")).find((f) => f.length >= 3 && f[1].split(",").includes("memory"));
  if (v1) return { version: 1, dir: join(root, "memory", v1.slice(2).join(":")) };
  const v2 = lines.find((l) => l.startsWith("0::"));
  if (!v2) return null;
  try {
    if (!readFileSync(join(root, "cgroup.controllers"), "utf8").split(/\s+/).includes("memory")) return null;
  } catch {
    return null;
  }
  return { version: 2, dir: join(root, v2.slice(3)) };
}

export class MemoryCgroup {
  private constructor(
    private readonly layout: Layout,
    /** The file a process writes its pid into to join the run's cgroup. */
    readonly procsFile: string,
  ) {}

  /**
   * A new cgroup holding `bytes`, swap included; null when this machine or user may not make
   * one (no controller, no write access, the controller not delegated to this subtree).
   */
  static create(bytes: number): MemoryCgroup | null {
    const parent = ownMemoryCgroup();
    if (!parent) return null;
    const dir = join(parent.dir, `devstack-run-${randomUUID()}`);
    try {
      mkdirSync(dir);
    } catch {
      return null;
    }
    const group = new MemoryCgroup({ version: parent.version, dir }, join(dir, "cgroup.procs"));
    try {
      if (parent.version === 1) {
        writeFileSync(join(dir, "memory.limit_in_bytes"), String(bytes));
        // Without swap accounting (no such file) there is no swap to escape into either.
        group.writeIfPresent("memory.memsw.limit_in_bytes", String(bytes));
      } else {
        writeFileSync(join(dir, "memory.max"), String(bytes));
        group.writeIfPresent("memory.swap.max", "0");
      }
      return group;
    } catch {
      void group.remove();
      return null;
    }
  }

  /** Whether the kernel ended a process of the run for want of memory. */
  oomKilled(): boolean {
    const file = this.layout.version === 1 ? "memory.oom_control" : "memory.events";
    const m = this.read(file)?.match(/^oom_kill (\d+)$/m);
    return m !== undefined && m !== null && Number(m[1]) > 0;
  }

  /** The run's peak use in KB, all its processes together; null when the kernel keeps none. */
  peakKb(): number | null {
    const v = this.read(this.layout.version === 1 ? "memory.max_usage_in_bytes" : "memory.peak");
    return v === undefined ? null : Math.round(Number(v) / 1024);
  }

  /** Removes the cgroup once the run's last process is gone (they are reaped asynchronously). */
  async remove(): Promise<void> {
    for (let attempt = 0; attempt < 50; attempt++) {
      try {
        rmdirSync(this.layout.dir);
        return;
      } catch (e) {
        if ((e as NodeJS.ErrnoException).code !== "EBUSY") return;
      }
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  private read(file: string): string | undefined {
    try {
      return readFileSync(join(this.layout.dir, file), "utf8");
    } catch {
      return undefined;
    }
  }

  private writeIfPresent(file: string, value: string): void {
    try {
      writeFileSync(join(this.layout.dir, file), value, { flag: "r+" });
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== "ENOENT") throw e;
    }
  }
}
