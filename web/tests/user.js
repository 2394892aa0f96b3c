// The page as a user works it: files added by the chooser and by a drop, the forms run,
// the results downloaded, the catalog's buttons, a refused run, the command box by keyboard.
'use strict';
const fs = require('fs');
const path = require('path');

async function folderOf(page) {
  const files = await page.evaluate(() => {
    const f = window.tisuitePage.files();
    return Object.fromEntries(Object.entries(f).map(([n, b]) => [n, Array.from(b)]));
  });
  return Object.fromEntries(Object.entries(files).map(([n, b]) => [n, Uint8Array.from(b)]));
}

async function downloaded(page, name) {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.click(`#files tr[data-name="${name}"] button:text("Download")`),
  ]);
  const file = await download.path();
  return {suggested: download.suggestedFilename(), bytes: new Uint8Array(fs.readFileSync(file))};
}

// Drops a file of `bytes` named `name` on the page, as from a file manager, and waits for
// it in the folder.
async function dropFile(page, name, bytes) {
  const transfer = await page.evaluateHandle(([name, bytes]) => {
    const t = new DataTransfer();
    t.items.add(new File([Uint8Array.from(bytes)], name));
    return t;
  }, [name, Array.from(bytes)]);
  await page.dispatchEvent('main', 'drop', {dataTransfer: transfer});
  await page.waitForSelector(`#files tr[data-name="${name}"]`);
}

async function submitted(page, form) {
  await page.click(`#${form} button[type=submit]`);
  await page.waitForFunction(() => document.querySelector('#status').textContent !== '');
}

async function runForm(page, form) {
  await page.evaluate(() => { document.querySelector('#status').textContent = ''; });
  await submitted(page, form);
  return {output: await page.textContent('#output'), status: Number(await page.getAttribute('#status', 'data-status'))};
}

async function userTests(page, {check, runNative, same, source}) {
  const example = (name) => path.join(source, 'examples', name);
  const workDsk = new Uint8Array(fs.readFileSync(path.join(source, 'tests', 'fixtures', 'disks', 'work.dsk')));

  // The first control shows its focus: the chooser, reached by the Tab key, rings its label.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press('Tab');
  const ring = await page.evaluate(() => [document.activeElement.id,
                                          getComputedStyle(document.querySelector('label[for=chooser]')).outlineStyle]);
  check(ring[0] === 'chooser' && ring[1] === 'solid', 'the first control shows a focus ring on its label', ring.join(' '));

  await page.setInputFiles('#chooser', [example('hello.obj'), example('hello.bin')]);
  await page.waitForSelector('#files tr[data-name="hello.bin"]');
  const kinds = await page.$$eval('#files tbody tr', (rows) => rows.map((r) => `${r.dataset.name}: ${r.cells[2].textContent}`));
  check(kinds.join(', ') === 'hello.bin: ROM image, hello.obj: object', 'the chooser adds files, shown with what they are',
        kinds.join(', '));

  await dropFile(page, 'work.dsk', workDsk);
  check(await page.textContent('#files tr[data-name="work.dsk"] td:nth-of-type(2)') === 'disk image',
        'a file dropped on the page is added');

  const known = await page.evaluate(() => window.tisuite.kinds());
  const named = await page.$$eval('select[data-kinds]', (all) => all.flatMap((s) => s.dataset.kinds.split(',')));
  check(named.length > 0 && named.every((k) => known.includes(k)), 'the forms name only kinds the programs know',
        named.join(','));
  check(await page.inputValue('#job-memsnap select[name=input]') === 'hello.obj',
        'a form first chooses a file of the kinds its markup names');
  await page.selectOption('#job-memsnap select[name=input]', 'hello.obj');
  await page.fill('#job-memsnap input[name=output]', 'GAME1');
  const shownCommand = await page.textContent('#job-memsnap code.command');
  check(shownCommand === 'memsnap hello.obj GAME1', 'the form shows the command line it runs', shownCommand);
  const memsnap = await runForm(page, 'job-memsnap');
  const hello = {'hello.obj': new Uint8Array(fs.readFileSync(example('hello.obj')))};
  const native = runNative(['memsnap', 'hello.obj', 'GAME1'], hello, {});
  check(memsnap.output === Buffer.from(native.stdoutBytes).toString(), 'the form prints what the program prints',
        memsnap.output);
  const marks = await page.$$eval('#files tr[data-mark=made]', (rows) => rows.map((r) => r.dataset.name).join(' '));
  check(marks === 'GAME1 GAME2', 'the files a run makes are marked', marks);
  const game1 = await downloaded(page, 'GAME1');
  check(game1.suggested === 'GAME1' && same(game1.bytes, native.files.GAME1),
        'a download gives the bytes of the native program\'s file');

  // The files the page made, read back by the page: onto a new disk, and into a cartridge.
  await page.fill('#job-put input[name=disk]', 'new.dsk');
  await page.selectOption('#job-put select[name=geometry]', 'DSSD');
  await page.selectOption('#job-put select[name=files]', ['GAME1']);
  const putCommand = await page.textContent('#job-put code.command');
  const put = await runForm(page, 'job-put');
  const newDsk = await downloaded(page, 'new.dsk');
  const listing = runNative(['tidisk', 'new.dsk', '-check'], {'new.dsk': newDsk.bytes}, {});
  check(putCommand === 'tidisk new.dsk -new DSSD GAME1' && put.status === 0 && listing.status === 0 &&
        /^Checked 'new.dsk': no damage\n$/.test(Buffer.from(listing.stdoutBytes).toString()),
        'the put form makes a disk of a file the page made, which the native tidisk finds sound', put.output);
  // Onto the disk that is there now: it is marked changed, and the command has no -new.
  await page.selectOption('#job-put select[name=files]', ['hello.obj']);
  await page.selectOption('#job-put select[name=as]', '-dv');
  const again = await page.textContent('#job-put code.command');
  await runForm(page, 'job-put');
  const changed = await page.getAttribute('#files tr[data-name="new.dsk"]', 'data-mark');
  check(again === 'tidisk new.dsk -dv80 hello.obj' && changed === 'changed',
        'a file a run changes is marked so', `${again}: ${changed}`);
  await page.selectOption('#job-put select[name=as]', '');

  await page.selectOption('#job-ticart select[name=inputs]', ['GAME1']);
  await page.fill('#job-ticart input[name=name]', 'LOAD');
  await page.selectOption('#job-ticart select[name=form]', '8.bin');
  await page.fill('#job-ticart input[name=menu]', 'HELLO');
  const cart = await runForm(page, 'job-ticart');
  const nativeCart = runNative(['ticart', 'LOAD8.bin', 'GAME1', '-name', 'HELLO'], {GAME1: native.files.GAME1}, {});
  const load8 = await downloaded(page, 'LOAD8.bin');
  check(cart.status === 0 && same(load8.bytes, nativeCart.files['LOAD8.bin']) &&
        cart.output === Buffer.from(nativeCart.stdoutBytes).toString(),
        'the cartridge form gives the native copy loader of a PROGRAM file the page made', cart.output);
  await page.fill('#job-ticart input[name=menu]', '');

  await page.selectOption('#job-catalog select[name=disk]', 'work.dsk');
  await runForm(page, 'job-catalog');
  const names = await page.$$eval('#catalog tbody th', (cells) => cells.map((c) => c.textContent).join(' '));
  check(names === 'GAME1 GAME2 GAME3 GAME4 TUNE', 'the catalog is a table of the disk\'s files', names);
  await page.evaluate(() => { document.querySelector('#status').textContent = ''; });
  await page.click('#catalog button[aria-label="Take TUNE off as a plain file"]');
  await page.waitForSelector('#files tr[data-name="TUNE"][data-mark=made]');
  const tune = await downloaded(page, 'TUNE');
  const nativeTune = runNative(['tidisk', 'work.dsk', '-plain', 'TUNE'], {'work.dsk': workDsk}, {});
  check(same(tune.bytes, nativeTune.files.TUNE), 'a file taken off from the catalog is the native plain file');

  // A name with a blank in it, as other disk managers write one: GAME1's descriptor (the
  // first that the index in sector 1 names) renamed "GA ME1", which still sorts first.
  const blankDsk = Uint8Array.from(workDsk);
  const first = (blankDsk[256] << 8 | blankDsk[257]) * 256;
  blankDsk.set(Buffer.from('GA ME1    ', 'latin1'), first);
  await dropFile(page, 'blank.dsk', blankDsk);
  await page.selectOption('#job-catalog select[name=disk]', 'blank.dsk');
  await runForm(page, 'job-catalog');
  const blankNames = await page.$$eval('#catalog tbody th', (cells) => cells.map((c) => c.textContent).join(','));
  check(blankNames === 'GA ME1,GAME2,GAME3,GAME4,TUNE', 'the catalog lists a file whose name holds a blank',
        blankNames);
  await page.evaluate(() => { document.querySelector('#status').textContent = ''; });
  await page.click('#catalog button[aria-label="Take GA ME1 off as a TIFILES file"]');
  await page.waitForSelector('#files tr[data-name="GA ME1"]');
  const nativeBlank = runNative(['tidisk', 'blank.dsk', '-x', 'GA ME1'], {'blank.dsk': blankDsk}, {});
  check(same((await downloaded(page, 'GA ME1')).bytes, nativeBlank.files['GA ME1']),
        'a file whose name holds a blank comes off from the catalog as the native one');

  // The BASIC form: a program the console saved, listed into the box; the listing edited,
  // made into a program and put on a disk; a program on a disk listed from the catalog.
  const basicFixture = (rel) => new Uint8Array(fs.readFileSync(path.join(source, 'tests', 'fixtures', 'basic', rel)));
  const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');
  const x1p = basicFixture('xb/files/X1P.tfi');
  await dropFile(page, 'X1P', x1p);
  await page.selectOption('#job-basic select[name=program]', 'X1P');
  await page.evaluate(() => { document.querySelector('#status').textContent = ''; });
  await page.click('#job-basic button[name=list]');
  await page.waitForFunction(() => document.querySelector('#status').textContent !== '');
  const listed = await page.inputValue('#job-basic textarea[name=listing]');
  const nativeListing = runNative(['tibasic', 'X1P', 'X1P.bas'], {X1P: x1p}, {});
  check(listed === latin1(nativeListing.files['X1P.bas']), 'the BASIC form lists a program into its box as tibasic does',
        listed.slice(0, 200));
  const edited = listed + '970 PRINT "MADE ON THE PAGE"\n';
  await page.fill('#job-basic textarea[name=listing]', edited);
  await page.fill('#job-basic input[name=output]', 'X1NEW');
  await page.selectOption('#job-basic select[name=disk]', 'work.dsk');
  const shownBasic = await page.textContent('#job-basic code.command');
  const made = await runForm(page, 'job-basic');
  const nativeMade = runNative(['tibasic', 'X1NEW.bas', 'X1NEW'], {'X1NEW.bas': Buffer.from(edited, 'latin1')}, {});
  const basicFolder = await folderOf(page);
  const relisted = runNative(['tidisk', 'work.dsk', '-list', 'X1NEW'], {'work.dsk': basicFolder['work.dsk']}, {});
  check(made.status === 0 && shownBasic === 'tibasic X1NEW.bas X1NEW; tidisk work.dsk X1NEW' &&
        same(basicFolder.X1NEW, nativeMade.files.X1NEW) && latin1(relisted.stdoutBytes) === edited,
        'the BASIC form makes the edited listing into the native program and puts it on the disk',
        `${shownBasic}\n${made.output}`);
  const xbDisk = basicFixture('xb/disk.dsk');
  await dropFile(page, 'xb.dsk', xbDisk);
  await page.selectOption('#job-catalog select[name=disk]', 'xb.dsk');
  await runForm(page, 'job-catalog');
  await page.evaluate(() => { document.querySelector('#status').textContent = ''; });
  await page.click('#catalog button[aria-label="List X2Q into the BASIC form"]');
  await page.waitForFunction(() => document.querySelector('#status').textContent !== '');
  const nativeList = runNative(['tidisk', 'xb.dsk', '-list', 'X2Q'], {'xb.dsk': xbDisk}, {});
  check(await page.inputValue('#job-basic textarea[name=listing]') === latin1(nativeList.stdoutBytes) &&
        await page.textContent('#output') === latin1(nativeList.stderrBytes),
        'a program on a disk is listed from the catalog into the BASIC form, its messages shown');
  // The catalog follows its disk: a file deleted by a command is gone from the table.
  await page.fill('#command', 'tidisk xb.dsk -d X1L');
  await page.evaluate(() => { document.querySelector('#status').textContent = ''; });
  await page.press('#command', 'Enter');
  await page.waitForFunction(() => document.querySelector('#status').textContent !== '');
  const followed = await page.$$eval('#catalog tbody th', (cells) => cells.map((c) => c.textContent));
  check(followed.length > 0 && !followed.includes('X1L') && followed.includes('X1P'),
        'the catalog follows its disk after a run changes it', followed.join(' '));
  await page.fill('#command', '');

  const before = await folderOf(page);
  await page.selectOption('#job-ticart select[name=inputs]', ['hello.obj']);
  const refused = await runForm(page, 'job-ticart');
  const after = await folderOf(page);
  const unchanged = Object.keys(before).length === Object.keys(after).length &&
                    Object.entries(before).every(([n, b]) => n in after && same(b, after[n]));
  const nativeRefusal = runNative(['ticart', 'GAME.rpk', 'hello.obj'], hello, {});
  check(refused.status === 1 && unchanged && refused.output === Buffer.from(nativeRefusal.stdoutBytes).toString(),
        'a refused run says what the program says and leaves the folder as it was', refused.output);
  // The result in view, and a failure that does not look like a success.
  const shown = await page.evaluate(() => {
    const r = document.querySelector('#status').getBoundingClientRect();
    return {inView: r.top >= 0 && r.bottom <= window.innerHeight, color: getComputedStyle(document.querySelector('#status')).color};
  });
  await page.selectOption('#job-ticart select[name=inputs]', ['GAME1']);
  await runForm(page, 'job-ticart');
  const succeeded = await page.evaluate(() => getComputedStyle(document.querySelector('#status')).color);
  check(shown.inView && shown.color !== succeeded, 'after a form runs its status is in view, and a failure looks otherwise',
        `${JSON.stringify(shown)} ${succeeded}`);

  // The two forms of a binary, as they stand: an option 3 file, an Extended BASIC object.
  const bin = {'hello.bin': new Uint8Array(fs.readFileSync(example('hello.bin')))};
  for (const [form, argv, output] of [['job-absdeck', ['absdeck', 'hello.bin', 'GAME3', 'A000', '-ea3'], 'GAME3'],
                                      ['job-xbreloc', ['xbreloc', 'hello.bin', 'MUSIC'], 'MUSIC']]) {
    await page.selectOption(`#${form} select[name=input]`, 'hello.bin');
    const shown = await page.textContent(`#${form} code.command`);
    const run = await runForm(page, form);
    const nativeRun = runNative(argv, bin, {});
    const made = (await folderOf(page))[output];
    check(shown === argv.join(' ') && run.status === 0 && made && same(made, nativeRun.files[output]) &&
          run.output === Buffer.from(nativeRun.stdoutBytes).toString(),
          `the ${argv[0]} form gives the native program's file and messages`, `${shown}\n${run.output}`);
  }

  await page.focus('#command');
  await page.keyboard.type('absdeck hello.bin HELLO3 A000 -ea3 -def HELLO');
  await page.evaluate(() => { document.querySelector('#status').textContent = ''; });
  await page.keyboard.press('Enter');
  await page.waitForSelector('#files tr[data-name="HELLO3"]');
  const absdeck = runNative(['absdeck', 'hello.bin', 'HELLO3', 'A000', '-ea3', '-def', 'HELLO'], bin, {});
  const hello3 = await folderOf(page);
  check(same(hello3.HELLO3, absdeck.files.HELLO3) &&
        await page.textContent('#output') === Buffer.from(absdeck.stdoutBytes).toString(),
        'the command box runs a command line typed and entered by keyboard');

  await page.fill('#command', 'tidisk work.dsk | less');
  await page.keyboard.press('Enter');
  const notRun = await page.textContent('#output');
  check(/^Can't run that: /.test(notRun), 'the command box refuses a pipe, as one program cannot take it', notRun);

  // What the page cannot do is refused, saying why: an output outside the folder, and
  // more arguments than a run is given.
  const outside = await page.evaluate(async (obj) => {
    const r = await window.tisuite.run(['memsnap', 'hello.obj', '../OUT1'], {'hello.obj': Uint8Array.from(obj)}, {});
    return {status: r.status, stderr: r.stderr, files: Object.keys(r.files).join(' ')};
  }, Array.from(hello['hello.obj']));
  check(outside.status === 1 && outside.files === 'hello.obj' &&
        outside.stderr === "memsnap: can't keep '../OUT1': a run's outputs stay in the folder, and nothing of this run " +
                           'is kept\n',
        'a run that writes outside the folder is refused, and the folder is as it was', JSON.stringify(outside));
  const tooMany = await page.evaluate(async () => {
    try {
      await window.tisuite.run(['tidisk', 'x'.repeat(2 << 20)], {}, {});
      return 'ran';
    } catch (e) {
      return `${e.constructor.name}: ${e.message}`;
    }
  });
  check(tooMany === 'TypeError: the arguments take 2097160 bytes, more than the 1048576 a run is given',
        'more arguments than a run is given are refused with a TypeError', tooMany);

  await page.click('#files tr[data-name="hello.bin"] button:text("Remove")');
  check(!(await page.$('#files tr[data-name="hello.bin"]')), 'a file can be removed');

  // Every control is reached by the Tab key: the chooser, each form's fields and buttons,
  // the command box, the buttons of the files and of the catalog.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.focus('body');
  const reached = new Set();
  const total = await page.$$eval('input, select, button', (controls) => controls.length);
  for (let i = 0; i < total + 5; ++i) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => {
      const e = document.activeElement;
      const index = [...document.querySelectorAll('input, select, button')].indexOf(e);
      return index;
    }));
  }
  const missed = await page.$$eval('input, select, button', (controls, reached) => controls
    .filter((c, i) => !reached.includes(i)).map((c) => c.outerHTML.slice(0, 80)), [...reached]);
  check(missed.length === 0, 'every control is reached by the Tab key', missed.join('\n'));

  const unlabelled = await page.$$eval('input, select, button', (controls) => controls
    .filter((c) => !(c.labels && c.labels.length) && !c.getAttribute('aria-label') && !c.textContent.trim())
    .map((c) => c.outerHTML.slice(0, 80)));
  check(unlabelled.length === 0, 'every control has a label', unlabelled.join('\n'));
}

module.exports = {userTests};
