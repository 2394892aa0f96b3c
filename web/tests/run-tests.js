// The web page's tests, in Debian's headless Chromium driven by playwright-core: the page
// gives what the native programs give for the same folder, arguments and environment, byte
// for byte; a user's way through it (the chooser, a drop, a form, a download) works. How
// fast it is ready and runs is measured by bench/web-speed.js, which fails on no figure.
//
//   node web/tests/run-tests.js --page build-web/page --native build/bin
//
// Prints a line per check and exits 1 when any fails (or when no browser can be started).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');
const {chromium} = require('playwright-core');
const {nativeCases} = require('./cases');

const source = path.resolve(__dirname, '..', '..');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? path.resolve(process.argv[i + 1]) : fallback;
}
const pageDir = option('--page', path.join(source, 'build-web', 'page'));
const nativeDir = option('--native', path.join(source, 'build', 'bin'));

let failures = 0;
let checks = 0;
function check(ok, name, detail) {
  ++checks;
  if (ok) {
    console.log(`ok ${checks} - ${name}`);
  } else {
    ++failures;
    console.log(`not ok ${checks} - ${name}${detail ? '\n  ' + String(detail).replace(/\n/g, '\n  ') : ''}`);
  }
}

function browserPath() {
  const candidates = [process.env.TI_CHROMIUM, '/usr/bin/chromium-headless-shell', '/usr/bin/chromium'];
  const found = candidates.find((p) => p && fs.existsSync(p));
  if (!found) throw new Error('no Chromium: install the package chromium-headless-shell (or set TI_CHROMIUM)');
  return found;
}

// ---- native runs, in a scratch folder

function filesUnder(dir, prefix = '', out = {}) {
  for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) filesUnder(full, prefix + entry.name + '/', out);
    else if (entry.isFile()) out[prefix + entry.name] = new Uint8Array(fs.readFileSync(full));
  }
  return out;
}

function runNative(argv, files, env) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tisuite-native-'));
  try {
    for (const [name, bytes] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), {recursive: true});
      fs.writeFileSync(path.join(dir, name), bytes);
    }
    const r = spawnSync(path.join(nativeDir, argv[0]), argv.slice(1), {
      cwd: dir, argv0: argv[0], env: {PATH: '/usr/bin:/bin', ...env}, stdio: ['ignore', 'pipe', 'pipe'],
      maxBuffer: 64 << 20,
    });
    if (r.error) throw r.error;
    return {status: r.status, stdoutBytes: new Uint8Array(r.stdout), stderrBytes: new Uint8Array(r.stderr),
            files: filesUnder(dir)};
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// ---- the page

const toBase64 = (bytes) => Buffer.from(bytes).toString('base64');
const fromBase64 = (text) => new Uint8Array(Buffer.from(text, 'base64'));

// Runs in the page, with the files passed as base64 and the results brought back so.
async function runInPage(page, argv, files, env) {
  const encoded = Object.fromEntries(Object.entries(files).map(([n, b]) => [n, toBase64(b)]));
  const r = await page.evaluate(async ([argv, encoded, env]) => {
    const decode = (t) => Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
    const encode = (b) => { let s = ''; for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192)); return btoa(s); };
    const files = Object.fromEntries(Object.entries(encoded).map(([n, t]) => [n, decode(t)]));
    const before = Object.fromEntries(Object.entries(files).map(([n, b]) => [n, encode(b)]));
    const r = await window.tisuite.run(argv, files, env);
    const untouched = Object.entries(files).every(([n, b]) => encode(b) === before[n]);
    return {status: r.status, stdout: encode(r.stdoutBytes), stderr: encode(r.stderrBytes), untouched,
            text: r.stdout + r.stderr === new TextDecoder().decode(r.stdoutBytes) + new TextDecoder().decode(r.stderrBytes),
            files: Object.fromEntries(Object.entries(r.files).map(([n, b]) => [n, encode(b)]))};
  }, [argv, encoded, env]);
  return {status: r.status, stdoutBytes: fromBase64(r.stdout), stderrBytes: fromBase64(r.stderr),
          untouched: r.untouched, text: r.text,
          files: Object.fromEntries(Object.entries(r.files).map(([n, t]) => [n, fromBase64(t)]))};
}

const same = (a, b) => a.length === b.length && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
const shown = (bytes) => JSON.stringify(Buffer.from(bytes).toString('latin1'));

function differences(native, web) {
  const found = [];
  if (native.status !== web.status) found.push(`status: native ${native.status}, page ${web.status}`);
  if (!same(native.stdoutBytes, web.stdoutBytes))
    found.push(`stdout: native ${shown(native.stdoutBytes)}, page ${shown(web.stdoutBytes)}`);
  if (!same(native.stderrBytes, web.stderrBytes))
    found.push(`stderr: native ${shown(native.stderrBytes)}, page ${shown(web.stderrBytes)}`);
  const names = new Set([...Object.keys(native.files), ...Object.keys(web.files)]);
  for (const name of [...names].sort()) {
    if (!(name in web.files)) found.push(`'${name}' only natively`);
    else if (!(name in native.files)) found.push(`'${name}' only in the page`);
    else if (!same(native.files[name], web.files[name])) found.push(`'${name}' differs`);
  }
  return found;
}

async function openPage(browser) {
  const context = await browser.newContext({acceptDownloads: true});
  const page = await context.newPage();
  // Every request that would leave the machine is refused, and counted as a failure.
  const requests = [];
  await context.route((url) => url.protocol !== 'file:', (route) => {
    requests.push(route.request().url());
    return route.abort();
  });
  page.on('request', (r) => { if (!/^(file|blob|data):/.test(r.url())) requests.push(r.url()); });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') errors.push(m.text()); });
  const start = Date.now();
  await page.goto('file://' + path.join(pageDir, 'index.html'));
  await page.evaluate(() => window.tisuite.ready);
  return {page, context, requests, errors, readyMs: Date.now() - start};
}

async function nativeComparisons(page) {
  for (const c of nativeCases(source)) {
    for (const step of c.before || []) Object.assign(c.files, runNative(step, c.files, c.env).files);
    const native = runNative(c.argv, c.files, c.env);
    const web = await runInPage(page, c.argv, c.files, c.env);
    const found = differences(native, web);
    if (!web.untouched) found.push("the run changed the caller's arrays");
    if (!web.text) found.push('stdout and stderr as text are not the bytes decoded');
    if (native.status !== c.status) found.push(`the native program exits ${native.status}, not ${c.status}`);
    check(found.length === 0, `${c.name}: ${c.argv.join(' ')}`, found.join('\n'));
  }
}

async function main() {
  const browser = await chromium.launch({executablePath: browserPath()});
  try {
    const opened = await openPage(browser);
    await nativeComparisons(opened.page);
    await require('./user').userTests(opened.page, {check, runNative, same, source});
    check(opened.requests.length === 0, 'no request leaves the machine', opened.requests.join('\n'));
    check(opened.errors.length === 0, 'no error or warning in the page or its console', opened.errors.join('\n'));
  } finally {
    await browser.close();
  }
  console.log(`${checks - failures} of ${checks} checks passed`);
  process.exit(failures === 0 && checks > 0 ? 0 : 1);
}

module.exports = {browserPath, openPage, toBase64, nativeDir};

if (require.main === module) {
  main().catch((e) => {
    console.log(`not ok - the tests could not run: ${e && e.stack ? e.stack : e}`);
    process.exit(1);
  });
}
