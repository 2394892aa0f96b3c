// How fast the web page is, as figures to read, never a failure: how long it takes to be
// ready (the median of three loads), and absdeck on 1 MiB run by the page (tisuite.run, as
// a script calls it) against the native program's whole process, in 21 interleaved pairs,
// as the ratio of the medians. A busy machine changes the figures, and nothing else.
//
//   node bench/web-speed.js --page build-web/page --native build/bin
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');
const tests = path.join(__dirname, '..', 'web', 'tests');
const {chromium} = require(path.join(tests, 'node_modules', 'playwright-core'));
const {browserPath, openPage, toBase64, nativeDir} = require(path.join(tests, 'run-tests.js'));
const {patterned} = require(path.join(tests, 'cases.js'));

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

async function readyTimes(browser) {
  const loads = [];
  for (let i = 0; i < 3; ++i) {
    const opened = await openPage(browser);
    loads.push(opened.readyMs);
    await opened.context.close();
  }
  console.log(`ready: median ${median(loads)} ms (${loads.sort((a, b) => a - b).join(', ')} ms)`);
}

async function runTimes(page) {
  const input = patterned(1 << 20, 11);
  const argv = ['absdeck', 'in.bin', 'out.obj', 'A000'];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tisuite-speed-'));
  try {
    fs.writeFileSync(path.join(dir, 'in.bin'), input);
    await page.evaluate((text) => { window.speedInput = Uint8Array.from(atob(text), (c) => c.charCodeAt(0)); },
                        toBase64(input));
    const native = [];
    const web = [];
    for (let i = 0; i < 21; ++i) {
      const start = process.hrtime.bigint();
      const r = spawnSync(path.join(nativeDir, 'absdeck'), argv.slice(1), {cwd: dir, stdio: 'ignore'});
      native.push(Number(process.hrtime.bigint() - start) / 1e6);
      if (r.status !== 0) throw new Error(`native absdeck exits ${r.status}`);
      web.push(await page.evaluate(async (argv) => {
        const start = performance.now();
        const r = await window.tisuite.run(argv, {'in.bin': window.speedInput});
        if (r.status !== 0) throw new Error(`absdeck in the page exits ${r.status}`);
        return performance.now() - start;
      }, argv));
    }
    console.log(`absdeck on 1 MiB: page ${median(web).toFixed(1)} ms, native ${median(native).toFixed(1)} ms, ` +
                `ratio ${(median(web) / median(native)).toFixed(2)}`);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

async function main() {
  const browser = await chromium.launch({executablePath: browserPath()});
  try {
    await readyTimes(browser);
    const opened = await openPage(browser);
    await runTimes(opened.page);
    await opened.context.close();
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.log(`the web figures could not be measured: ${e && e.stack ? e.stack : e}`);
});
