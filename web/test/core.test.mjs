// The core's host outside the browser: what happens to a conversion that traps.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Core } from '../core.mjs';
import * as h from './harness.mjs';

// The CRC-32 of zip, a bit at a time (Debian's Node has no zlib.crc32).
function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

const vttBytes = async (vtt) => Buffer.from(vtt.bytes || (await vtt.blob.arrayBuffer()));

test('a trap ends its file with a message; the module starts again with the same options', async () => {
  const core = new Core(new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'))));
  assert.ok(core.setFrameRate('25'));
  const list = fs.readFileSync(path.join(h.repo, 'examples/season1/ep1.txt'));
  const read = (offset, n) => list.subarray(offset, offset + n);
  const before = core.convert('ep1.txt', 'ep1.vtt', read);

  // Memory runs out inside the module (it may not grow past 64 MiB): a name of 40 million characters
  // does not fit, and the module traps.
  const huge = 'x'.repeat(40e6);
  const trapped = core.convert(huge, 'ep1.vtt', read);
  assert.equal(trapped.converted, false);
  assert.equal(trapped.vtt, null);
  assert.ok(trapped.failure.startsWith('cannot convert xxx') && trapped.failure.endsWith(': out of memory'));

  const after = core.convert('ep1.txt', 'ep1.vtt', read);
  assert.ok(after.converted);
  const native = h.convertNatively(path.join(h.repo, 'examples/season1/ep1.txt'), ['--frame-rate', '25']);
  const expected = fs.readFileSync(path.join(native.dir, 'ep1.vtt'));
  assert.ok(Buffer.from(before.vtt.bytes).equals(expected));
  assert.ok(Buffer.from(after.vtt.bytes).equals(expected));
});

test('choosing encodings again and again keeps one decoder for each', () => {
  const core = new Core(new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'))));
  const pages = core.codePages();
  assert.ok(pages.length > 1);
  // (Node may know fewer of them than a browser: those it does not know are simply refused.)
  for (let round = 0; round < 50; round++) for (const name of pages) core.setEncoding(name);
  assert.ok(core.setEncoding('windows-1252'));
  assert.ok(core.decoders.length <= pages.length, `${core.decoders.length} decoders for ${pages.length} code pages`);
});

test('the guidelines mark each cue past a limit with the limit and its characters a second', () => {
  const core = new Core(new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'))));
  const dir = h.tempDir('guidelines');
  const list = path.join(dir, 'ep1.txt');
  fs.writeFileSync(
    list,
    [
      '1 00:00:01:00 00:00:03:00 Thirty-four characters, exactly!!!', // 17 a second: passes
      '2 00:00:03:02 00:00:05:00 Thirty-five characters, exactly!!!!',
      '3 00:00:05:02 00:00:08:00 A line of forty-three characters, one over.',
      '4 00:00:08:02 00:00:11:00 one',
      'two',
      'three',
      '5 00:00:11:02 00:00:11:20 brief',
      '6 00:00:12:00 00:00:20:00 long',
      '7 00:00:20:01 00:00:22:00 one frame after',
      '',
    ].join('\n'),
  );
  const bytes = fs.readFileSync(list);
  const read = (offset, n) => bytes.subarray(offset, offset + n);

  assert.deepEqual(core.convert('ep1.txt', 'ep1.vtt', read).warnings, []);
  assert.equal(core.setGuidelines({}), '');
  const { warnings } = core.convert('ep1.txt', 'ep1.vtt', read);
  assert.deepEqual(
    warnings.map((w) => [w.line, w.guideline, w.cps]),
    [
      [2, 'max-cps', 18.3],
      [3, 'max-chars', 14.8],
      [4, 'max-lines', 3.8],
      [7, 'min-duration', 7],
      [8, 'max-duration', 0.5],
      [9, 'min-gap', 7.7],
    ],
  );
  assert.deepEqual(warnings[0], {
    line: 2,
    what: '18.3 characters a second (at most 17)',
    text: '2 00:00:03:02 00:00:05:00 Thirty-five characters, exactly!!!!',
    start: 3.08,
    end: 5,
    guideline: 'max-cps',
    cps: 18.3,
  });
  // In quorvale-convert's words, on the same lines.
  const native = h.convertNatively(list, ['--guidelines']);
  assert.deepEqual(
    warnings.map((w) => `ep1.txt:${w.line}: warning: ${w.what}`).slice(0, 5),
    native.stderr.split('\n').slice(0, 5),
  );

  // A house style, and values quorvale-convert refuses, refused in its words.
  assert.equal(core.setGuidelines({ 'max-lines': 3, 'min-gap': '0' }), '');
  assert.deepEqual(
    core.convert('ep1.txt', 'ep1.vtt', read).warnings.map((w) => w.guideline),
    ['max-cps', 'max-chars', 'min-duration', 'max-duration'],
  );
  assert.equal(core.setGuidelines({ 'max-cps': 'fast' }), '--max-cps takes characters a second, a positive number such as 17 or 15.5');
  assert.equal(core.setGuidelines({ 'max-cps': '17\nmax-lines=1' }).startsWith('--max-cps takes'), true);
  assert.equal(core.setGuidelines({ 'max-duration': '0.5' }), '--max-duration 0.5 is below --min-duration 0.833: no cue could meet both');
  assert.equal(core.convert('ep1.txt', 'ep1.vtt', read).warnings.length, 4, 'the last good setting stays');
  assert.equal(core.setGuidelines(null), '');
  assert.deepEqual(core.convert('ep1.txt', 'ep1.vtt', read).warnings, []);
});

test('SMPTE timecode and an offset give the bytes quorvale-convert writes, and the hint names the start', async () => {
  const core = new Core(new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'))));
  const dir = h.tempDir('timecode');
  const source = path.join(dir, 'ep1.txt');
  // 29.97 drop-frame, counting from 10;00;00;00: a slate before the start, a cue across it, and the
  // worked values of drop-frame labels.
  fs.writeFileSync(
    source,
    '1 09;59;58;00 09;59;59;00 slate\n' +
      '2 09;59;59;15 10;00;01;00 across the start\n' +
      '3 10;01;00;02 10;10;00;00 a minute in\n',
  );
  const list = fs.readFileSync(source);
  const read = (offset, n) => list.subarray(offset, offset + n);

  assert.ok(core.setTimecode('smpte'));
  const plain = core.convert('ep1.txt', 'ep1.vtt', read);
  assert.ok(plain.converted);
  const hint = plain.warnings.find((w) => w.programmeStart);
  assert.equal(hint.line, 1);
  assert.equal(hint.programmeStart, '09;00;00;00');

  assert.ok(!core.setTimecode('frames'));
  assert.ok(!core.setOffset('10:00'));
  assert.ok(core.setOffset('-10;00;00;00'));
  assert.equal(core.timeSettingsProblem(), '');
  const moved = core.convert('ep1.txt', 'ep1.vtt', read);
  assert.ok(moved.converted);
  const native = h.convertNatively(source, ['--timecode', 'smpte', '--offset=-10;00;00;00']);
  assert.equal(native.status, 0, native.stderr);
  const expected = fs.readFileSync(path.join(native.dir, 'ep1.vtt'));
  const written = Buffer.from(moved.vtt.bytes);
  assert.ok(written.equals(expected), written.toString());
  assert.match(written.toString(), /00:01:00\.060 --> 00:09:59\.999\r\na minute in/);
  assert.equal(moved.cues, 2);
  assert.deepEqual(
    moved.warnings.map((w) => [w.line, w.what.split(' once ')[0]]),
    [
      [1, 'the cue ends at -00:00:01.001'],
      [2, 'the cue starts at -00:00:00.500'],
    ],
  );
  // A start the moved cue is shown at: 0, as written.
  assert.equal(moved.warnings[1].start, 0);

  // Settings that do not go together are said, and converting with them fails with the same words.
  assert.ok(core.setOffset('00;00;00;45'));
  assert.match(core.timeSettingsProblem(), /past the last frame of a second \(29 at this frame rate\)/);
  assert.match(core.convert('ep1.txt', 'ep1.vtt', read).failure, /^cannot convert ep1\.txt: the frame number/);
});

test('a .vtt larger than a Blob piece comes whole and in order, and a small list after it as bytes', async () => {
  const core = new Core(new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'))));
  const dir = h.tempDir('pieces');
  // About 40 MiB of .vtt: two whole pieces of 16 MiB and a part of one, each cue's text different.
  const lines = [];
  for (let i = 0; i < 300000; i++) {
    const s = String(i % 60).padStart(2, '0');
    lines.push(`${i} 00;${s};01;05 00;${s};02;10 Line ${i} of a list long enough to need pieces, caf\u00e9 ${'x'.repeat(i % 97)}\r\n`);
  }
  const cases = [
    { name: 'large.txt', text: lines.join('') },
    { name: 'small.txt', text: lines.slice(0, 3).join('') },
  ];
  for (const c of cases) {
    const source = path.join(dir, c.name);
    fs.writeFileSync(source, c.text);
    const list = fs.readFileSync(source);
    const result = core.convert(c.name, c.name.replace('.txt', '.vtt'), (offset, n) => list.subarray(offset, offset + n));
    assert.ok(result.converted, c.name);
    const written = Buffer.from(result.vtt.blob ? await result.vtt.blob.arrayBuffer() : result.vtt.bytes);
    const native = h.convertNatively(source);
    const expected = fs.readFileSync(path.join(native.dir, c.name.replace('.txt', '.vtt')));
    assert.equal(result.vtt.size, expected.length, c.name);
    assert.ok(written.equals(expected), c.name);
    assert.equal(Boolean(result.vtt.blob), expected.length > 16 << 20, c.name);
  }
});

test('a list converted as its slices arrive gives what it gives read whole; a cancel or a failed read ends it', async () => {
  const core = new Core(new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'))));
  // Warnings along the way (cues that run backwards), and a line longer than the core reads at once.
  const lines = [];
  for (let i = 0; i < 20000; i++) lines.push(`${i} 00;00;${i % 3 ? '01' : '09'};00 00;00;05;00 caf\u00e9 ${i}\r\n`);
  lines.splice(10000, 0, `${'y'.repeat(300000)}\r\n`);
  const list = new TextEncoder().encode(lines.join(''));
  const whole = core.convert('list.txt', 'list.vtt', (offset, n) => list.subarray(offset, offset + n));
  assert.ok(whole.converted && whole.warningCount > 1000);

  // Slices of 100,000 bytes; failAt: the offset from which reads throw.
  const slices = (failAt = Infinity) => {
    const source = {
      held: 0,
      steps: 0,
      read(offset, n) {
        if (offset + n > failAt) throw Object.assign(new Error('gone'), { name: 'NotReadableError' });
        return list.subarray(offset, offset + n);
      },
      async more() {
        source.steps++;
        source.held = source.held + 100000 >= list.length ? Infinity : source.held + 100000;
      },
    };
    return source;
  };
  const source = slices();
  const ahead = await core.convertReadingAhead('list.txt', 'list.vtt', source, () => false);
  assert.ok(source.steps > 5);
  assert.ok(ahead.converted);
  assert.deepEqual(Buffer.from(ahead.vtt.bytes || (await ahead.vtt.blob.arrayBuffer())), Buffer.from(whole.vtt.bytes || (await whole.vtt.blob.arrayBuffer())));
  assert.equal(ahead.vtt.crc, whole.vtt.crc);
  assert.deepEqual(
    [ahead.cues, ahead.passedOver, ahead.warningCount, ahead.warnings],
    [whole.cues, whole.passedOver, whole.warningCount, whole.warnings],
  );

  let asked = 0;
  const cancelled = await core.convertReadingAhead('list.txt', 'list.vtt', slices(), () => ++asked > 2);
  assert.deepEqual([cancelled.cancelled, cancelled.converted, cancelled.vtt], [true, false, null]);

  const failed = await core.convertReadingAhead('list.txt', 'list.vtt', slices(400000), () => false);
  assert.deepEqual([failed.converted, failed.vtt], [false, null]);
  assert.match(failed.failure, /^cannot read list\.txt: /);

  // And the core goes on as before.
  const again = core.convert('list.txt', 'list.vtt', (offset, n) => list.subarray(offset, offset + n));
  assert.deepEqual(Buffer.from(again.vtt.bytes || (await again.vtt.blob.arrayBuffer())), Buffer.from(whole.vtt.bytes || (await whole.vtt.blob.arrayBuffer())));
});

test('a stored zip: what fits one is known before it is made, and what is made unpacks to its entries', async () => {
  const { fitsStoredZip, makeStoredZip } = await import('../zip.mjs');
  const many = (n, size = 1) => Array.from({ length: n }, (_, i) => ({ name: `f${i}.vtt`, size }));
  const cases = [
    { what: '65,535 entries', entries: many(0xffff), fits: true },
    { what: '65,536 entries', entries: many(0x10000), fits: false },
    { what: 'one entry of 4 GiB', entries: [{ name: 'a.vtt', size: 0xffffffff }], fits: false },
    { what: 'two entries of 2 GiB, their headers past 4 GiB', entries: many(2, 0x80000000), fits: false },
    { what: 'two entries just under 2 GiB', entries: many(2, 0x7fffff00), fits: true },
  ];
  for (const c of cases) assert.equal(fitsStoredZip(c.entries), c.fits, c.what);
  assert.equal(makeStoredZip(many(0x10000).map((e) => ({ ...e, bytes: new Uint8Array(1), crc: 0 }))), null);

  const text = new TextEncoder().encode('WEBVTT\n\n');
  const zip = makeStoredZip([{ name: 'season1/ép1.vtt', bytes: text, size: text.length, crc: crc32(text) }]);
  const file = path.join(h.tempDir('zip'), 'all.zip');
  fs.writeFileSync(file, Buffer.from(await zip.arrayBuffer()));
  const out = h.tempDir('unzipped');
  h.runUnzip(file, out);
  assert.deepEqual(fs.readFileSync(path.join(out, 'season1/ép1.vtt')), Buffer.from(text));
});

test('the CRC-32 of two pieces joined is the CRC-32 of the bytes one after the other', async () => {
  const { crc32Combine } = await import('../zip.mjs');
  // Lengths of the second piece around the bits the combination squares for: none, one byte, a
  // power of two and one past it, and the size of a .vtt piece and more.
  const bytes = new Uint8Array(4 << 20).map((_, i) => (i * 2654435761) >>> 23);
  const cases = [
    [0, 0],
    [5, 0],
    [0, 5],
    [1, 1],
    [7, 128],
    [100, 129],
    [1000, 65536],
    [3, 65537],
    [(1 << 20) + 3, 2 << 20],
  ];
  for (const [lengthA, lengthB] of cases) {
    const a = bytes.subarray(0, lengthA);
    const b = bytes.subarray(lengthA, lengthA + lengthB);
    assert.equal(crc32Combine(crc32(a), crc32(b), lengthB), crc32(bytes.subarray(0, lengthA + lengthB)), `${lengthA} + ${lengthB}`);
  }
});

test('a list converted in two parts, joined where both are in the same state, is what one pass gives', async () => {
  const module = new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm')));
  const core = new Core(module);
  const partCore = new Core(module);
  // Cue i of a list: two seconds apart, shown for 1.5 s, with its text; how: what goes wrong with it.
  const time = (frames) => {
    const seconds = Math.floor(frames / 30);
    return [Math.floor(seconds / 3600), Math.floor(seconds / 60) % 60, seconds % 60, frames % 30].map((n) => String(n).padStart(2, '0')).join(';');
  };
  const cue = (i, text, how) => {
    const end = { backwards: i * 60 - 15, overlaps: i * 60 + 90 }[how] ?? i * 60 + 45;
    return `${String(i).padStart(5, '0')} ${time(i * 60)} ${time(end)} ${text}${how === 'long' ? ', and a good deal more text than a line should hold' : ''}\r\n`;
  };
  // count cues; warned(i): what goes wrong with cue i ('' for nothing).
  const cues = (count, warned = () => '', text = (i) => `Line ${String(i).padStart(5, '0')} caf\u00e9`) => Array.from({ length: count }, (_, i) => cue(i, text(i), warned(i))).join('');
  const middle = 40000;
  const near = (i) => Math.abs(i - middle) < 60; // the part's join lies among them
  const cases = [
    { what: 'UTF-16LE', bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(cues(60000), 'utf16le')]), joins: true },
    {
      what: 'UTF-8, warnings on both sides of the middle and around it, guidelines on',
      bytes: Buffer.from(cues(80000, (i) => (near(i) ? ['backwards', 'overlaps', 'long'][i % 3] : i % 997 === 500 ? 'backwards' : i % 1999 === 1000 ? 'overlaps' : ''))),
      guidelines: {},
      joins: true,
    },
    {
      what: 'more than a thousand warnings, the part with fewer',
      bytes: Buffer.from(cues(80000, (i) => (i < middle ? (i % 50 === 25 ? 'backwards' : '') : i % 100 === 50 ? 'backwards' : ''))),
      joins: true,
    },
    { what: 'more than a thousand warnings in the part', bytes: Buffer.from(cues(80000, (i) => (i > middle && i % 15 === 0 ? 'backwards' : ''))), joins: false },
    {
      what: 'no cue line after the middle',
      bytes: Buffer.from(cues(30000) + 'a line of text that goes on with the last cue\r\n'.repeat(60000)),
      joins: false,
    },
    {
      // Garbled text is looked for in the first MiB of the .vtt: here all of it lies after the middle.
      what: 'text before the first cue, then garbled text',
      bytes: Buffer.concat([Buffer.from('a title line before any cue\r\n'.repeat(60000)), Buffer.from(cues(30000, () => '', () => 'Ïðèâåò, êàê äåëà?'), 'latin1')]),
      joins: false,
    },
    {
      what: 'a code page set, a list of LF lines',
      bytes: Buffer.from(cues(60000, () => '', (i) => `\xcf\xf0\xe8\xe2\xe5\xf2 ${i}`).replace(/\r\n/g, '\n'), 'latin1'),
      encoding: 'windows-1251',
      joins: true,
    },
  ];
  for (const c of cases) {
    for (const each of [core, partCore]) {
      assert.equal(each.setGuidelines(c.guidelines || null), '');
      assert.ok(each.setEncoding(c.encoding || ''));
    }
    const list = new Uint8Array(c.bytes);
    const read = (offset, n) => list.subarray(offset, offset + n);
    const whole = core.convert('list.txt', 'list.vtt', read);
    // Slices of 100,000 bytes from where each part starts.
    const slices = (from) => {
      const source = {
        held: 0,
        read,
        async more() {
          source.held = Math.max(source.held, from) + 100000 >= list.length ? Infinity : Math.max(source.held, from) + 100000;
        },
      };
      return source;
    };
    const fromByte = Math.floor(list.length / 2);
    let join = null;
    const part = await partCore.convertPart('list.txt', 'list.vtt', fromByte, slices(fromByte), () => false, (known) => (join = known));
    let joined = false;
    const split = {
      stopAt: () => (join ? join.byte : NaN),
      async atJoin(state) {
        joined = state === join.state && core.partFits(part);
        return joined ? part : null;
      },
    };
    const result = await core.convertReadingAhead('list.txt', 'list.vtt', slices(0), () => false, split);
    assert.equal(joined, c.joins, c.what);
    assert.ok(result.converted, c.what);
    assert.ok((await vttBytes(result.vtt)).equals(await vttBytes(whole.vtt)), c.what);
    for (const key of ['cues', 'passedOver', 'warningCount', 'warnings', 'garbled', 'failure']) assert.deepEqual(result[key], whole[key], `${c.what}: ${key}`);
    assert.deepEqual([result.vtt.size, result.vtt.crc, Boolean(result.vtt.blob)], [whole.vtt.size, whole.vtt.crc, Boolean(whole.vtt.blob)], c.what);
    assert.equal(await result.allWarnings?.text(), await whole.allWarnings?.text(), c.what);
  }
});
