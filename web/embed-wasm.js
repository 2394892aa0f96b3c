// Writes a WebAssembly module as a script that a page can load from a file:// address,
// where the module could not be fetched: its bytes in base64, set on the page's window.
'use strict';
const fs = require('fs');
const [input, output] = process.argv.slice(2);
if (!input || !output) {
  process.stderr.write('usage: node embed-wasm.js MODULE.wasm OUTPUT.js\n');
  process.exit(2);
}
const base64 = fs.readFileSync(input).toString('base64');
fs.writeFileSync(output + '.partial', `window.tisuiteWasmBase64 = "${base64}";\n`);
fs.renameSync(output + '.partial', output);
