// The runs that the page must give as the native programs do: every program, its main
// jobs and its refusals. `files` is the folder a run starts in; `before` are native runs
// that make more of it first (a PROGRAM file for a disk, say); `status` is the native
// program's, so that a case tests what its name says.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

// A zip archive of stored or deflated entries, for the .rpk cases.
function zipOf(entries) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const {name, data, deflate} of entries) {
    const stored = deflate ? zlib.deflateRawSync(data) : data;
    const crc = crc32(data);
    // The fields that a local header (from byte 8) and a directory entry (from byte 10)
    // share: the method, the time and date (0), the CRC, both sizes, the name's length.
    const shared = (header, at) => {
      header.writeUInt16LE(deflate ? 8 : 0, at);
      header.writeUInt32LE(crc >>> 0, at + 6);
      header.writeUInt32LE(stored.length, at + 10);
      header.writeUInt32LE(data.length, at + 14);
      header.writeUInt16LE(name.length, at + 18);
    };
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    shared(local, 8);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0);
    dir.writeUInt16LE(20, 4);
    dir.writeUInt16LE(20, 6);
    shared(dir, 10);
    dir.writeUInt32LE(offset, 42);
    const nameBytes = Buffer.from(name, 'latin1');
    locals.push(local, nameBytes, stored);
    central.push(dir, nameBytes);
    offset += 30 + nameBytes.length + stored.length;
  }
  const centralBytes = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(centralBytes.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, centralBytes, end]));
}

// The CRC-32 of zip's entries.
function crc32(bytes) {
  let crc = ~0;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// Bytes that look random and are the same every run.
function patterned(size, seed) {
  const out = new Uint8Array(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; ++i) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out[i] = x & 0xff;
  }
  return out;
}

function nativeCases(source) {
  const read = (rel) => new Uint8Array(fs.readFileSync(path.join(source, rel)));
  const fixture = (rel) => read(path.join('tests', 'fixtures', rel));
  const hello = {'hello.obj': read('examples/hello.obj'), 'hello.bin': read('examples/hello.bin'),
                 'hello.a99': read('examples/hello.a99')};
  const epoch = {SOURCE_DATE_EPOCH: '1700000000'};
  const layout = Buffer.from('<?xml version="1.0" encoding="utf-8"?>\n<romset version="1.0"><resources>' +
                             '<rom id="romimage" file="rom.bin"/></resources><configuration><pcb type="paged378">' +
                             '<socket id="rom_socket" uses="romimage"/></pcb></configuration></romset>\n');
  const banks = Buffer.concat([fixture('cartridges/banked_b0.bin'), fixture('cartridges/banked_b1.bin')]);
  const cases = [
    {name: 'memsnap, PROGRAM files and a cartridge image', argv: ['memsnap', 'hello.obj', 'HELLO1'], files: {...hello}},
    {name: 'memsnap, a raw dump with -trim ignored', argv: ['memsnap', 'hello.obj', 'hello.raw', '-trim', '-raw'],
     files: {...hello}},
    {name: 'memsnap, an object from a TIFILES file', argv: ['memsnap', 'set.obj', 'SET1'],
     files: {'set.obj': fixture('disks/files/set.obj')}},
    {status: 1, name: 'memsnap refuses a missing object', argv: ['memsnap', 'none.obj', 'X1'], files: {}},
    {status: 1, name: 'memsnap refuses an assembly source', argv: ['memsnap', 'hello.a99', 'X1'], files: {...hello}},
    {status: 1, name: 'memsnap gives its usage', argv: ['memsnap'], files: {}},
    {name: 'memsnap gives its version', argv: ['memsnap', '--version'], files: {}},
    {status: 1, name: 'xbreloc gives its usage', argv: ['xbreloc', 'tune.bin'], files: {}},
    {status: 1, name: 'absdeck gives its usage', argv: ['absdeck', 'hello.bin', 'o.obj'], files: {}},
    {status: 1, name: 'tidisk gives its usage', argv: ['tidisk'], files: {}},
    {status: 1, name: 'ticart gives its usage', argv: ['ticart', 'GAME.rpk'], files: {}},
    {name: 'xbreloc, an Extended BASIC object', argv: ['xbreloc', 'tune.bin', 'TUNE'],
     files: {'tune.bin': fixture('disks/files/tune.bin')}},
    {status: 1, name: 'xbreloc refuses more than 8 KB', argv: ['xbreloc', 'big.bin', 'BIG'], files: {'big.bin': patterned(8193, 7)}},
    {name: 'xbreloc gives its help', argv: ['xbreloc', '--help'], files: {}},
    {name: 'absdeck, object text', argv: ['absdeck', 'hello.bin', 'hello2.obj', 'A000'], files: {...hello}},
    {name: 'absdeck, an option 3 file', argv: ['absdeck', 'hello.bin', 'HELLO3', 'A000', '-ea3', '-start', 'A000', '-def', 'HELLO'],
     files: {...hello}},
    {name: 'absdeck warns of a lower-case DEF', argv: ['absdeck', 'hello.bin', 'HELLO3', 'A000', '-ea3', '-def', 'hello'],
     files: {...hello}},
    {status: 1, name: 'absdeck, a value that is an option', argv: ['absdeck', 'hello.bin', 'o.obj', 'A000', '-def', '-ea3'],
     files: {...hello}},
    {status: 1, name: 'absdeck refuses a bad address', argv: ['absdeck', 'hello.bin', 'o.obj', 'G000'], files: {...hello}},
    {name: 'absdeck on 64 KB', argv: ['absdeck', 'big.bin', 'big.obj', '2000', '-ea3'], files: {'big.bin': patterned(65536, 3)}},
    {name: 'tidisk lists a disk', argv: ['tidisk', 'work.dsk'], files: {'work.dsk': fixture('disks/work.dsk')}},
    {name: 'tidisk lists an HFE image', argv: ['tidisk', 'dsdd.hfe'], files: {'dsdd.hfe': fixture('disks/more/dsdd.hfe')}},
    {name: 'tidisk takes files off in every form',
     argv: ['tidisk', 'formats.dsk', '-x', 'F128', '-plain', 'V128', 'I64', '-v9t9', 'F1'],
     files: {'formats.dsk': fixture('disks/more/formats.dsk')}},
    {name: 'tidisk prints a file', argv: ['tidisk', 'records.dsk', '-print', 'SOURCE'],
     files: {'records.dsk': fixture('disks/records/records.dsk')}},
    {name: 'tidisk puts files on a new DSDD image', env: epoch,
     argv: ['tidisk', 'new.dsk', '-new', 'DSDD', 'GAME1', '-dv80', 'hello.a99', 'notes.txt=NOTES', '-if64', 'i64.dat'],
     files: {...hello, 'GAME1': fixture('disks/files/GAME1'), 'notes.txt': read('examples/hello.a99'),
             'i64.dat': fixture('disks/more/i64.dat')}},
    {name: 'tidisk makes an HFE image and converts it', env: epoch,
     argv: ['tidisk', 'new.hfe', '-new', 'DSSD', '-dv80', 'hello.a99', '-convert', 'new.dsk'], files: {...hello}},
    {name: 'tidisk renames, protects, resizes', env: epoch,
     argv: ['tidisk', 'work.dsk', '-resize', 'DSSD', '-r', 'TUNE:MUSIC', '-protect', 'GAME1', '-name', 'PLAY'],
     files: {'work.dsk': fixture('disks/work.dsk')}},
    {name: 'tidisk checks an image', argv: ['tidisk', 'changed.dsk', '-check'],
     files: {'changed.dsk': fixture('disks/records/changed.dsk')}},
    {status: 1, name: 'tidisk refuses a missing file', argv: ['tidisk', 'work.dsk', '-x', 'NOSUCH'],
     files: {'work.dsk': fixture('disks/work.dsk')}},
    {status: 1, name: 'tidisk refuses a cartridge image as a disk file', env: epoch,
     before: [['memsnap', 'hello.obj', 'HELLO1']], argv: ['tidisk', 'h.dsk', 'HELLO1', 'HELLO2'], files: {...hello}},
    {status: 1, name: 'tidisk refuses an option as the image', argv: ['tidisk', '-new', 'PROG1'], files: {}},
    {name: 'ticart, an .rpk of banks', argv: ['ticart', 'GAME.rpk', 'banks.bin'], files: {'banks.bin': banks}},
    {name: 'ticart, 379 banks from an .rpk', argv: ['ticart', 'GAME9.bin', 'banked.rpk'],
     files: {'banked.rpk': fixture('cartridges/banked.rpk')}},
    {name: 'ticart, a copy loader of PROGRAM files', argv: ['ticart', 'LOAD8.bin', 'GAME1', '-name', 'MY GAME'],
     files: {GAME1: fixture('disks/files/GAME1'), GAME2: fixture('disks/files/GAME2'), GAME3: fixture('disks/files/GAME3'),
             GAME4: fixture('disks/files/GAME4')}},
    {name: 'ticart, an .rpk of a deflated layout', argv: ['ticart', 'OUTC.bin', 'in.rpk'],
     files: {'in.rpk': zipOf([{name: 'layout.xml', data: layout, deflate: true},
                              {name: 'rom.bin', data: fixture('cartridges/banked_b0.bin'), deflate: true}])}},
    {status: 1, name: 'ticart refuses a malformed layout', argv: ['ticart', 'OUTC.bin', 'bad.rpk'],
     files: {'bad.rpk': zipOf([{name: 'layout.xml', data: Buffer.from('<romset><pcb type=')},
                               {name: 'rom.bin', data: fixture('cartridges/banked_b0.bin')}])}},
    {status: 1, name: 'ticart refuses an object outside the cartridge', argv: ['ticart', 'OUTC.bin', 'hello.obj'], files: {...hello}},
    {name: 'ticart, a cartridge of GROM only', argv: ['ticart', 'GHG.bin', 'ghello.rpk'],
     files: {'ghello.rpk': fixture('found/ghello.rpk')}},
    {name: 'ticart, an option 5 image whose length counts its header', argv: ['ticart', 'IMG.rpk', 'IMG'],
     files: {IMG: fixture('found/IMG'), IMH: Uint8Array.from([0, 0, 0, 8, 0xC0, 0, 0xBE, 0xEF])}},
    {name: 'tidisk takes off a DIS/VAR 255 file', argv: ['tidisk', 'recs.dsk', '-plain', 'V255'],
     files: {'recs.dsk': fixture('found/recs.dsk')}},
    {name: 'tibasic lists a program the console saved', argv: ['tibasic', 'X1P', 'x1.bas'],
     files: {X1P: fixture('basic/xb/files/X1P.tfi')}},
    {name: 'tibasic lists a long program in TI BASIC', argv: ['tibasic', 'BIGS', 'big.bas', '-basic'],
     files: {BIGS: fixture('basic/long/files/BIGS.tfi')}},
    {name: 'tibasic makes a program of a listing', argv: ['tibasic', 'hello.bas', 'HELLO', '-protect'],
     files: {'hello.bas': read('examples/hello.bas')}},
    {name: 'tibasic makes a MERGE file', argv: ['tibasic', 'b1.bas', 'B1M', '-merge'],
     files: {'b1.bas': fixture('basic/b1.bas')}},
    {status: 1, name: 'tibasic refuses an Extended BASIC statement in TI BASIC', argv: ['tibasic', 'x1.bas', 'X1', '-basic'],
     files: {'x1.bas': fixture('basic/x1.bas')}},
    {name: 'tidisk lists the programs on a disk', argv: ['tidisk', 'xb.dsk', '-list', 'X1P', 'X2Q'],
     files: {'xb.dsk': fixture('basic/xb/disk.dsk')}},
    {status: 1, name: 'ticart refuses an empty GROM', argv: ['ticart', 'G.rpk', 'banks.bin', '-grom', 'empty.bin'],
     files: {'banks.bin': banks, 'empty.bin': new Uint8Array(0)}},
  ];
  for (const c of cases) {
    c.env = c.env || {};
    c.status = c.status || 0;
  }
  return cases;
}

module.exports = {nativeCases, patterned};
