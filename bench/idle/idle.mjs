// Idle CPU of the app and its web processes, as a share of one core, over a quiet minute on
// the welcome page and on the main window (signed in against the dev stack).
// Target: < 1 % of a core each. Exits non-zero when a target is missed.
import { execFileSync } from 'node:child_process';
import { startApp } from '../../tests/app/e2e/driver.mjs';
import { signInByClicks, sleep, startDevstack, treeCpuSeconds } from '../../tests/app/e2e/harness.mjs';

const seconds = Number(process.env.KELVANE_IDLE_SECONDS ?? 60);
const target = 1;
const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };

function appPid() {
  // The app is the driver's child; its web processes are the app's children.
  const pids = execFileSync('pgrep', ['-x', 'kelvane'], { encoding: 'utf8' }).trim().split('\n');
  return Number(pids[0]);
}

async function idleShare(label) {
  await sleep(5000); // start-up work and the first slide settle
  const pid = appPid();
  const before = treeCpuSeconds(pid);
  await sleep(seconds * 1000);
  const share = ((treeCpuSeconds(pid) - before) / seconds) * 100;
  console.log(`${label.padEnd(14)} ${share.toFixed(2)} % of one core over ${seconds} s (target < ${target} %)`);
  return share;
}

const shares = [];
try {
  await startDevstack(t, 'identity,backend,chat');
  const driver = await startApp(t);
  shares.push(await idleShare('welcome page'));
  await signInByClicks(driver);
  shares.push(await idleShare('main window'));
} finally {
  for (const fn of cleanups.reverse()) await fn();
  try { execFileSync('secret-tool', ['clear', 'service', 'dev.kelvane.desktop', 'account', '.session']); } catch {}
}
process.exit(shares.every((s) => s < target) ? 0 : 1);
