// The page: a folder of files, the forms of the common jobs, a command box, and what the
// last run printed. Every job is a command line of one of the six programs, run by
// window.tisuite on the folder; the forms show theirs, so that it can be typed in a terminal.
(function () {
  'use strict';

  const folder = new Map(); // name -> {bytes, kind: {kind, text}, mark}
  const $ = (selector) => document.querySelector(selector);

  // ---- command lines, as a POSIX shell splits and quotes them

  function quoted(word) {
    if (word !== '' && /^[A-Za-z0-9_@%+=:,./-]+$/.test(word)) return word;
    return "'" + word.replace(/'/g, "'\\''") + "'";
  }
  const commandText = (argv) => argv.map(quoted).join(' ');

  // The words of a command line: blanks split them; '...' and "..." quote, and a backslash
  // takes the next character as it is (in "..." only before $ ` " \ and a line end).
  // Null, with the reason, for what a shell would do and one program cannot: pipes,
  // redirections, several commands, variables.
  function splitCommand(text) {
    const words = [];
    let word = null;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c === ' ' || c === '\t' || c === '\n') {
        if (word !== null) words.push(word);
        word = null;
      } else if (c === "'") {
        const end = text.indexOf("'", i + 1);
        if (end < 0) return {error: 'a quote (\') is not closed'};
        word = (word ?? '') + text.slice(i + 1, end);
        i = end;
      } else if (c === '"') {
        let j = i + 1;
        let part = '';
        for (; j < text.length && text[j] !== '"'; ++j) {
          if (text[j] === '\\' && j + 1 < text.length && '$`"\\\n'.includes(text[j + 1])) ++j;
          else if (text[j] === '$' || text[j] === '`') return {error: 'the command box expands no variables'};
          part += text[j];
        }
        if (j >= text.length) return {error: 'a quote (") is not closed'};
        word = (word ?? '') + part;
        i = j;
      } else if (c === '\\') {
        if (i + 1 < text.length) word = (word ?? '') + text[++i];
      } else if ('|&;<>()$`'.includes(c)) {
        return {error: `the command box runs one program, with no pipes, redirections or variables ('${c}')`};
      } else {
        word = (word ?? '') + c;
      }
    }
    if (word !== null) words.push(word);
    return {words};
  }

  // ---- the folder

  function sizeText(n) {
    return n === 1 ? '1 byte' : `${n.toLocaleString('en')} bytes`;
  }

  async function addFile(name, bytes, mark) {
    const kind = await window.tisuite.kindOf(name, bytes);
    folder.set(name, {bytes, kind, mark});
  }

  async function addChosenFiles(fileList) {
    for (const file of fileList) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      await addFile(file.name, bytes, 'added');
    }
    showFolder();
  }

  function download(name) {
    const entry = folder.get(name);
    const url = URL.createObjectURL(new Blob([entry.bytes], {type: 'application/octet-stream'}));
    const a = document.createElement('a');
    a.href = url;
    a.download = name.split('/').pop();
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function button(text, label, action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.setAttribute('aria-label', label);
    b.addEventListener('click', action);
    return b;
  }

  function cell(row, text, header) {
    const c = document.createElement(header ? 'th' : 'td');
    if (header) c.scope = 'row';
    c.textContent = text;
    row.appendChild(c);
    return c;
  }

  function showFolder() {
    const body = $('#files tbody');
    body.replaceChildren();
    const names = [...folder.keys()].sort();
    for (const name of names) {
      const entry = folder.get(name);
      const row = document.createElement('tr');
      row.dataset.name = name;
      if (entry.mark) row.dataset.mark = entry.mark;
      cell(row, name, true);
      cell(row, sizeText(entry.bytes.length));
      cell(row, entry.kind.text);
      cell(row, {made: 'made', changed: 'changed', added: 'added'}[entry.mark] ?? '');
      const actions = cell(row, '');
      actions.append(button('Download', `Download ${name}`, () => download(name)),
                     button('Remove', `Remove ${name}`, () => { folder.delete(name); showFolder(); }));
      body.appendChild(row);
    }
    $('#no-files').hidden = names.length > 0;
    fillChoices(names);
  }

  // The forms' lists of files, as the markup marks them (data-files, "optional" for a list
  // that may choose none): every file, and one of the kinds data-kinds names first chosen.
  function fillChoices(names) {
    for (const select of document.querySelectorAll('form.job select[data-files]')) {
      const kept = new Set([...select.selectedOptions].map((o) => o.value));
      const kinds = (select.dataset.kinds || '').split(',').filter(Boolean);
      select.replaceChildren();
      if (select.dataset.files === 'optional') select.appendChild(new Option('(none)', ''));
      for (const name of names) select.appendChild(new Option(`${name} (${folder.get(name).kind.text})`, name));
      for (const option of select.options) option.selected = kept.has(option.value);
      if (!select.multiple && kept.size === 0 && kinds.length > 0) {
        const fitting = names.find((n) => kinds.includes(folder.get(n).kind.kind));
        if (fitting) select.value = fitting;
      }
    }
    const disks = $('#disk-names');
    disks.replaceChildren(...names.filter((n) => folder.get(n).kind.kind === 'disk_image').map((n) => new Option(n)));
    for (const form of document.querySelectorAll('form.job')) showCommand(form);
  }

  // ---- the jobs' command lines

  const values = (select) => [...select.selectedOptions].map((o) => o.value);

  const jobs = {
    'job-memsnap': (f) => ['memsnap', f.input.value, f.output.value,
                           ...(f.raw.checked ? ['-raw'] : []), ...(f.trim.checked ? ['-trim'] : [])],
    'job-absdeck': (f) => ['absdeck', f.input.value, f.output.value, f.address.value,
                           ...(f.ea3.checked ? ['-ea3'] : []), ...(f.start.value ? ['-start', f.start.value] : []),
                           ...(f.def.value ? ['-def', f.def.value] : [])],
    'job-xbreloc': (f) => ['xbreloc', f.input.value, f.output.value],
    'job-put': (f) => ['tidisk', f.disk.value, ...(folder.has(f.disk.value) ? [] : ['-new', f.geometry.value]),
                       ...(f.as.value ? [f.as.value + f.record.value] : []), ...values(f.files)],
    'job-catalog': (f) => ['tidisk', f.disk.value],
    'job-ticart': (f) => ['ticart', f.name.value + f.form.value, ...values(f.inputs),
                          ...(f.grom.value ? ['-grom', f.grom.value] : []),
                          ...(f.board379.checked ? ['-379'] : []), ...(f.menu.value ? ['-name', f.menu.value] : [])],
    // The listing typed into the box goes into the folder as NAME.bas, is made into NAME,
    // and NAME goes on the disk chosen.
    'job-basic': (f) => ['tibasic', f.output.value + '.bas', f.output.value, ...(f.basic.checked ? ['-basic'] : [])],
  };
  const dialect = (f) => (f.basic.checked ? ['-basic'] : []);
  const listingOf = (f) => ['tibasic', f.program.value, f.program.value + '.bas', ...dialect(f)];
  const putOf = (f) => (f.disk.value ? [['tidisk', f.disk.value, f.output.value]] : []);

  function showCommand(form) {
    const f = form.elements;
    const runs = [jobs[form.id](f), ...(form.id === 'job-basic' ? putOf(f) : [])];
    form.querySelector('code.command').textContent = runs.map(commandText).join('; ');
    const listing = form.querySelector('code.listing-command');
    if (listing) listing.textContent = f.program.value ? commandText(listingOf(f)) : '';
  }

  // ---- runs

  let busy = false;

  // Runs `argv` on the folder and shows what it printed. A run that fails leaves the folder
  // as it was; one that succeeds marks the files it made or changed. `shown` keeps standard
  // output out of the output box, for a run whose standard output the page takes (-list).
  async function runCommand(argv, shown = true) {
    return (await runCommands([argv], shown))[0] ?? null;
  }

  // Runs each command line in turn while they succeed, showing each one and what it printed.
  async function runCommands(argvs, shown = true) {
    if (busy) return [];
    busy = true;
    const results = [];
    try {
      $('#last-command').textContent = argvs.map((argv) => '$ ' + commandText(argv)).join('\n');
      // While it runs: no status, and the output box says so.
      $('#status').textContent = '';
      delete $('#status').dataset.status;
      $('#output').textContent = 'Running...';
      $('#output').setAttribute('aria-busy', 'true');
      let printed = '';
      for (const argv of argvs) {
        const result = await window.tisuite.run(argv, folderFiles(), {});
        results.push(result);
        printed += (shown ? result.stdout : '') + result.stderr;
        if (result.status !== 0) break;
        await takeResult(result.files);
      }
      const status = results[results.length - 1].status;
      $('#output').textContent = printed;
      $('#output').removeAttribute('aria-busy');
      $('#status').textContent = status === 0 ? 'Done (exit status 0).' : `Failed (exit status ${status}).`;
      $('#status').dataset.status = String(status);
      showFolder();
      await followCatalog();
      // The result where the user looks: the status line, and the output above it, in view.
      $('#status').scrollIntoView({block: 'nearest'});
      return results;
    } finally {
      busy = false;
    }
  }

  // ---- BASIC

  const formById = (id) => document.getElementById(id);

  // The program chosen, listed into NAME.bas in the folder and into the box.
  async function listProgram() {
    const f = formById('job-basic').elements;
    if (!f.program.value) return;
    const argv = listingOf(f);
    const result = await runCommand(argv);
    if (!result || result.status !== 0) return;
    f.listing.value = new TextDecoder('latin1').decode(folder.get(argv[2]).bytes);
    f.output.value = f.program.value.replace(/\.[^.]*$/, '').toUpperCase().slice(0, 10);
    showCommand(formById('job-basic'));
  }

  // A program on a disk, listed into the box by tidisk -list.
  async function listFromDisk(disk, name) {
    const f = formById('job-basic').elements;
    const result = await runCommand(['tidisk', disk, '-list', name], false);
    if (!result || result.status !== 0) return;
    f.listing.value = result.stdout;
    f.output.value = name;
    f.disk.value = disk;
    showCommand(formById('job-basic'));
  }

  // The box's listing into the folder as NAME.bas, made into NAME, put on the disk chosen.
  async function makeProgram() {
    const f = formById('job-basic').elements;
    const text = f.listing.value.endsWith('\n') || f.listing.value === '' ? f.listing.value : f.listing.value + '\n';
    // A character the listing's bytes cannot hold is a '?'.
    const bytes = Uint8Array.from(text, (c) => (c.charCodeAt(0) > 0xff ? 0x3f : c.charCodeAt(0)));
    await addFile(f.output.value + '.bas', bytes, 'added');
    await runCommands([jobs['job-basic'](f), ...putOf(f)]);
  }

  // The folder as a run takes it, names to bytes (the run copies them in).
  const folderFiles = (copy = (b) => b) =>
    Object.fromEntries([...folder].map(([name, entry]) => [name, copy(entry.bytes)]));

  const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

  async function takeResult(files) {
    for (const entry of folder.values()) entry.mark = '';
    for (const name of [...folder.keys()]) if (!(name in files)) folder.delete(name);
    for (const [name, bytes] of Object.entries(files)) {
      const old = folder.get(name);
      if (old && same(old.bytes, bytes)) continue;
      await addFile(name, bytes, old ? 'changed' : 'made');
    }
  }

  // ---- the catalog

  let catalogDisk = null; // the disk the table shows

  // After a run: the table follows its disk, changed or gone.
  async function followCatalog() {
    if (catalogDisk === null) return;
    const entry = folder.get(catalogDisk);
    if (!entry) {
      $('#catalog-section').hidden = true;
      catalogDisk = null;
    } else if (entry.mark === 'changed') {
      await showCatalog(catalogDisk);
    }
  }

  // The table of the disk's files, from the catalog the module gives as data.
  async function showCatalog(disk) {
    const entry = folder.get(disk);
    if (!entry) return;
    catalogDisk = disk;
    const catalog = await window.tisuite.catalogOf(disk, entry.bytes);
    if (catalog.error) return;
    const body = $('#catalog tbody');
    body.replaceChildren();
    for (const f of catalog.files) {
      const row = document.createElement('tr');
      cell(row, f.name, true);
      [String(f.sectors), f.kind, String(f.bytes), f.records === null ? '' : String(f.records),
       f.protected ? 'yes' : '', f.updated].forEach((t) => cell(row, t));
      const take = cell(row, '');
      take.append(button('TIFILES', `Take ${f.name} off as a TIFILES file`, () => runCommand(['tidisk', disk, '-x', f.name])),
                  button('Plain', `Take ${f.name} off as a plain file`, () => runCommand(['tidisk', disk, '-plain', f.name])));
      if (/^(PROGRAM|INT\/VAR 254|DIS\/VAR 163)$/.test(f.kind))
        take.append(button('List', `List ${f.name} into the BASIC form`, () => listFromDisk(disk, f.name)));
      body.appendChild(row);
    }
    $('#catalog-caption').textContent = `The files on ${disk}`;
    $('#catalog-summary').textContent = catalog.summary;
    $('#catalog-section').hidden = false;
  }

  // ---- wiring

  function preventDefaults(event) {
    event.preventDefault();
    event.stopPropagation();
  }

  function wire() {
    $('#chooser').addEventListener('change', async (event) => {
      await addChosenFiles(event.target.files);
      event.target.value = '';
    });
    for (const type of ['dragenter', 'dragover']) {
      document.addEventListener(type, (e) => { preventDefaults(e); document.body.classList.add('dropping'); });
    }
    document.addEventListener('dragleave', (e) => { preventDefaults(e); document.body.classList.remove('dropping'); });
    document.addEventListener('drop', async (e) => {
      preventDefaults(e);
      document.body.classList.remove('dropping');
      await addChosenFiles(e.dataTransfer.files);
    });
    for (const form of document.querySelectorAll('form.job')) {
      form.addEventListener('input', () => showCommand(form));
      form.addEventListener('change', () => showCommand(form));
      form.addEventListener('submit', async (event) => {
        event.preventDefault();
        if (form.id === 'job-basic') return makeProgram();
        const argv = jobs[form.id](form.elements);
        const result = await runCommand(argv);
        if (result && form.id === 'job-catalog') await showCatalog(argv[1]);
      });
    }
    formById('job-basic').elements.list.addEventListener('click', listProgram);
    $('#command-form').addEventListener('submit', async (event) => {
      event.preventDefault();
      const split = splitCommand($('#command').value);
      if (split.error) {
        $('#output').textContent = `Can't run that: ${split.error}\n`;
        $('#status').textContent = 'Not run.';
        return;
      }
      if (split.words.length > 0) await runCommand(split.words);
    });
  }

  wire();
  showFolder();
  window.tisuite.ready.then(() => {
    $('#loading').textContent = 'Ready.';
    document.body.dataset.ready = 'true';
  }, (e) => { $('#loading').textContent = `The programs could not be loaded: ${e}`; });
  // For tests and scripts: the command-line helpers, and a copy of the folder.
  window.tisuitePage = {splitCommand, commandText, files: () => folderFiles((b) => b.slice())};
})();
