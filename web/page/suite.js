// window.tisuite: the suite's six programs run on a folder of files held in memory.
//
//   await window.tisuite.ready
//   const r = await window.tisuite.run(['tidisk', 'work.dsk'], {'work.dsk': bytes}, {})
//
// The WebAssembly module is compiled once, when the page loads; every run has an instance
// of its own, with a file system that holds the folder and nothing else, so that a run
// starts as a program started from a shell does and leaves nothing for the next one.
(function () {
  'use strict';

  const folder = '/folder';

  function bytesOfBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  const compiled = WebAssembly.compile(bytesOfBase64(window.tisuiteWasmBase64));
  delete window.tisuiteWasmBase64;

  // One instance kept for the questions that need no run: what a file is.
  const ready = compiled.then(async (module) => {
    const instance = await instantiate(module, {});
    return {module, instance};
  });

  function instantiate(module, extra) {
    return createTisuiteModule(Object.assign({
      noInitialRun: true,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance));
        return {};
      },
    }, extra));
  }

  // A name in the folder: a relative path of names, none of them '.' or '..'.
  function checkedName(name) {
    const parts = name.split('/');
    if (name === '' || parts.some((p) => p === '' || p === '.' || p === '..'))
      throw new TypeError(`'${name}' is no name of a file in the folder`);
    return parts;
  }

  function putFiles(FS, files) {
    for (const [name, bytes] of Object.entries(files)) {
      if (!(bytes instanceof Uint8Array)) throw new TypeError(`the bytes of '${name}' are no Uint8Array`);
      const parts = checkedName(name);
      let path = folder;
      for (const part of parts.slice(0, -1)) {
        path += '/' + part;
        if (!FS.analyzePath(path).exists) FS.mkdir(path);
      }
      FS.writeFile(folder + '/' + name, bytes); // a copy: the caller's array is not touched
    }
  }

  // A file's bytes as a Uint8Array over its storage (which the file system may hold as an
  // Int8Array, a slice of the module's memory).
  function bytesOfNode(node) {
    const c = node.contents;
    return c ? new Uint8Array(c.buffer, c.byteOffset, node.usedBytes) : new Uint8Array(0);
  }

  // The folder after a run. The instance ends with the run, so the files' bytes are handed
  // over as they lie in its file system, not copied; none of them is the caller's array,
  // since every file put was copied in.
  function takeFiles(FS, path, prefix, files) {
    for (const entry of FS.readdir(path)) {
      if (entry === '.' || entry === '..') continue;
      const full = path + '/' + entry;
      const node = FS.lookupPath(full).node;
      if (FS.isDir(node.mode)) takeFiles(FS, full, prefix + entry + '/', files);
      else if (FS.isFile(node.mode)) files[prefix + entry] = bytesOfNode(node);
    }
  }

  const decoder = new TextDecoder();

  // The most bytes of arguments a run is given: the module passes them on its stack.
  const mostArgumentBytes = 1 << 20;

  // Every file outside the folder, by path, with its size and time: what a run must not
  // change, since only the folder is kept.
  function filesOutside(FS) {
    const found = new Map();
    const walk = (path) => {
      for (const entry of FS.readdir(path)) {
        if (entry === '.' || entry === '..') continue;
        const full = (path === '/' ? '' : path) + '/' + entry;
        if (full === folder || full === '/dev' || full === '/proc') continue;
        const node = FS.lookupPath(full).node;
        if (FS.isDir(node.mode)) walk(full);
        else if (FS.isFile(node.mode)) found.set(full, `${node.usedBytes} ${node.timestamp}`);
      }
    };
    walk('/');
    return found;
  }

  // Runs argv[0] (memsnap, xbreloc, absdeck, tidisk, ticart or tibasic) with the arguments after it,
  // in a folder that holds `files` (names to Uint8Arrays), with the environment `env`.
  // Gives {status, stdout, stderr, files, stdoutBytes, stderrBytes}: the exit status, what
  // the program wrote to standard output and error (as text, and as the bytes written), and
  // the whole folder after the run.
  async function run(argv, files = {}, env = {}) {
    if (!Array.isArray(argv) || argv.length === 0 || argv.some((a) => typeof a !== 'string'))
      throw new TypeError('argv must be an array of strings, the program\'s name first');
    const argumentBytes = argv.reduce((n, a) => n + new TextEncoder().encode(a).length + 1, 0);
    if (argumentBytes > mostArgumentBytes)
      throw new TypeError(`the arguments take ${argumentBytes} bytes, more than the ${mostArgumentBytes} a run is given`);
    const {module} = await ready;
    const out = [];
    const err = [];
    const suite = await instantiate(module, {
      thisProgram: argv[0],
      preRun: [(m) => {
        // Standard input is empty; what the program writes is kept byte for byte.
        m.FS.init(() => null, (c) => { if (c !== null) out.push(c & 0xff); },
                  (c) => { if (c !== null) err.push(c & 0xff); });
        for (const [name, value] of Object.entries(env)) m.ENV[name] = String(value);
      }],
    });
    const FS = suite.FS;
    FS.mkdir(folder);
    putFiles(FS, files);
    FS.chdir(folder);
    const outsideBefore = filesOutside(FS);
    let status;
    try {
      status = suite.callMain(argv.slice(1));
    } catch (e) {
      // A trap in the module (as an abort would end a native program).
      for (const c of new TextEncoder().encode(`${argv[0]}: ${e && e.message ? e.message : e}\n`)) err.push(c);
      status = 134;
    }
    let after = {};
    takeFiles(FS, folder, '', after);
    // A file written outside the folder (../x) would be lost with the instance: the run is
    // refused, and the folder given back as it was.
    const outside = [...filesOutside(FS)].find(([path, stamp]) => outsideBefore.get(path) !== stamp);
    if (outside && status === 0) {
      const shown = '..' + outside[0];
      for (const c of new TextEncoder().encode(`${argv[0]}: can't keep '${shown}': a run's outputs stay in ` +
                                               'the folder, and nothing of this run is kept\n')) err.push(c);
      status = 1;
      after = files;
    }
    const stdoutBytes = Uint8Array.from(out);
    const stderrBytes = Uint8Array.from(err);
    return {
      status,
      stdout: decoder.decode(stdoutBytes),
      stderr: decoder.decode(stderrBytes),
      files: after,
      stdoutBytes,
      stderrBytes,
    };
  }

  // Calls one of the module's questions of a file, `ask(name, bytes, size)`, which answers
  // with a C string.
  async function askOf(ask, name, bytes) {
    const {instance} = await ready;
    const size = bytes.length;
    const nameBytes = new TextEncoder().encode(name + '\0');
    const p = instance._malloc(size + 1);
    const q = instance._malloc(nameBytes.length);
    instance.HEAPU8.set(bytes, p);
    instance.HEAPU8.set(nameBytes, q);
    const answer = instance.UTF8ToString(instance[ask](q, p, size));
    instance._free(p);
    instance._free(q);
    return answer;
  }

  // What a file is, as the programs tell their inputs apart: {kind, text}, the kind's word
  // ("object", "disk_image", ...) and the text a list shows ("object", "disk image", ...).
  const kindOf = async (name, bytes) => JSON.parse(await askOf('_tisuite_kind', name, bytes));
  // Every kind's word.
  const kinds = async () => {
    const {instance} = await ready;
    return JSON.parse(instance.UTF8ToString(instance._tisuite_kinds()));
  };
  // The catalog of a disk image as data, as tidisk reads it by its name: {files: [{name,
  // sectors, kind, bytes, records, protected, updated}], summary}, or {error}.
  const catalogOf = async (name, bytes) => JSON.parse(await askOf('_tisuite_catalog', name, bytes));

  window.tisuite = {ready: ready.then(() => undefined), run, kindOf, kinds, catalogOf};
})();
