// The secret scan of a whole-app journey: after the app has quit, every byte it and its web
// processes wrote (their output, the files under the test session's home, XDG and runtime
// folders and the app's own temporary folder) is searched for the tokens the dev stack issued, the account password and the
// configured service keys, as text and in the encodings they would take on the way to a file.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { appOutput, appTempDirs, quitApp, root } from './driver.mjs';
import { demo } from './harness.mjs';

const config = JSON.parse(readFileSync(path.join(root, 'config', 'default.json'), 'utf8'));

// Every secret the journey may have handled, by a name that can go into a failure.
async function secretsToFind(account) {
  const res = await fetch(new URL('/__devstack/issued-tokens', config.cognito.endpoint));
  assert.equal(res.status, 200, 'the dev stack does not list the tokens it issued');
  const issued = await res.json();
  const found = [
    { name: 'the account password', value: account.password },
    { name: 'the speech key', value: config.speech.key },
    { name: 'the code gateway key', value: config.codeExecution.key },
  ];
  for (const [kind, list] of [['id', issued.idTokens], ['access', issued.accessTokens], ['refresh', issued.refreshTokens]]) {
    list.forEach((value, i) => {
      found.push({ name: `${kind} token #${i + 1}`, value });
      // A JWT's signature is its secret part: a token cut short or split still gives it away.
      const signature = value.split('.')[2];
      if (signature) found.push({ name: `${kind} token #${i + 1}'s signature`, value: signature });
    });
  }
  assert.ok(issued.refreshTokens.length > 0, 'the journey signed in, but the dev stack issued no tokens');
  return found;
}

// The secret inside any base64 text, wherever it starts in the encoded bytes: for each of the
// three alignments, the characters that depend on the secret's bytes alone.
function base64Forms(bytes) {
  const forms = [];
  for (let lead = 0; lead < 3; lead++) {
    const encoded = Buffer.concat([Buffer.alloc(lead), bytes]).toString('base64').replace(/=+$/, '');
    const first = Math.ceil((lead * 8) / 6);
    const last = Math.floor(((lead + bytes.length) * 8) / 6);
    forms.push(encoded.slice(first, last));
  }
  return forms;
}

function needlesOf(secret) {
  const bytes = Buffer.from(secret.value, 'utf8');
  const needles = [
    { what: `${secret.name} as text`, bytes },
    // WebKit keeps local storage and some caches as UTF-16.
    { what: `${secret.name} as UTF-16 text`, bytes: Buffer.from(secret.value, 'utf16le') },
  ];
  for (const form of base64Forms(bytes)) {
    needles.push({ what: `${secret.name} in base64`, bytes: Buffer.from(form) });
    const url = form.replace(/\+/g, '-').replace(/\//g, '_');
    if (url !== form) needles.push({ what: `${secret.name} in base64url`, bytes: Buffer.from(url) });
  }
  return needles;
}

// Regular files under a folder; `keep` decides on each path before it is read or entered.
function* filesUnder(dir, keep) {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) {
    const file = path.join(dir, entry.name);
    if (!keep(file)) continue;
    if (entry.isDirectory()) yield* filesUnder(file, keep);
    else if (entry.isFile()) yield file;
  }
}

// The places the app may write to in the test session. Other programs' files elsewhere (in /tmp,
// say) are not the app's, whatever they hold.
function writtenFiles() {
  const home = process.env.HOME;
  const folders = [
    home,
    process.env.XDG_CONFIG_HOME,
    process.env.XDG_DATA_HOME,
    process.env.XDG_STATE_HOME,
    process.env.XDG_CACHE_HOME ?? path.join(home, '.cache'),
    process.env.XDG_RUNTIME_DIR,
    ...appTempDirs,
  ].filter(Boolean);
  // The keyring's own store holds the one allowed copy (encrypted) of the session.
  const keyrings = path.join(process.env.XDG_DATA_HOME ?? path.join(home, '.local', 'share'), 'keyrings');
  const files = new Set();
  for (const folder of folders) for (const file of filesUnder(folder, (f) => f !== keyrings)) files.add(file);
  return [...files];
}

// Quits the app (its last writes land on the way out), then fails naming every place a secret
// was found. `extra`: further secrets of the journey, as {name, value}.
export async function scanForSecrets(t, driver, { account = demo, extra = [] } = {}) {
  await quitApp(driver);
  const needles = [...(await secretsToFind(account)), ...extra].flatMap(needlesOf);
  const sources = [
    { name: 'standard output of the app and its web processes', read: () => Buffer.concat(appOutput.stdout) },
    { name: 'standard error of the app and its web processes', read: () => Buffer.concat(appOutput.stderr) },
    ...writtenFiles().map((file) => ({ name: file, read: () => readFileSync(file) })),
  ];
  const leaks = [];
  let bytes = 0;
  for (const source of sources) {
    let data;
    try {
      data = source.read();
    } catch {
      continue; // gone meanwhile, or not readable as a file
    }
    bytes += data.length;
    const found = new Set(needles.filter((n) => data.includes(n.bytes)).map((n) => n.what));
    if (found.size > 0) leaks.push(`${source.name}: ${[...found].join(', ')}`);
  }
  t.diagnostic(`secret scan: ${sources.length} sources, ${bytes} bytes, ${needles.length} forms of secrets`);
  // KELVANE_SECRET_SCAN_LIST=1 names every source, to see what a journey wrote.
  if (process.env.KELVANE_SECRET_SCAN_LIST) for (const source of sources) t.diagnostic(`scanned ${source.name}`);
  assert.ok(bytes > 0 && sources.length > 2, 'the secret scan found nothing to read');
  assert.deepEqual(leaks, [], `secrets were written where they must not be:\n${leaks.join('\n')}`);
}
