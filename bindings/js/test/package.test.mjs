// The packed npm package in Node, installed into an empty project: quorvale-convert's bytes and report.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LISTS, chunked, cli, cliArgs, collect, installIntoEmptyProject, msText, repo, timingLines, warningsOf } from './support.mjs';

let installed;
before(async () => {
  installed = await installIntoEmptyProject();
});
after(() => installed.remove());

describe('convert() gives what quorvale-convert gives', () => {
  for (const [name, [data, options]] of Object.entries(LISTS)) {
    test(name, async () => {
      const { convert, VttStream } = installed.quorvale;
      const expected = cli(data, cliArgs(options));
      const r = await convert(data, options);
      assert.deepEqual(Buffer.from(r.vtt), Buffer.from(expected.vtt));
      assert.deepEqual(r.warnings, warningsOf(expected.report));
      assert.equal(r.linesPassedOver, expected.report.passed_over);
      assert.equal(r.cues.length, expected.report.cues);
      // The cues' times are the timing lines' times, where they are WebVTT times.
      const timings = timingLines(r.vtt);
      assert.equal(timings.length, r.cues.length);
      r.cues.forEach((cue, i) => {
        if (cue.start !== null) assert.deepEqual([msText(cue.start), msText(cue.end)], timings[i]);
      });
      // The stream, its chunks cut anywhere (in a UTF-16 unit, in a line end), writes the same bytes.
      const stream = new VttStream(options);
      const streamed = await collect(chunked(data, [1, 7, 4096, 3]).pipeThrough(stream));
      assert.deepEqual(Buffer.from(streamed), Buffer.from(expected.vtt));
      const report = await stream.report;
      assert.equal(report.cues, expected.report.cues);
      assert.deepEqual(report.warnings, r.warnings);
      assert.equal(report.linesPassedOver, r.linesPassedOver);
    });
  }
});

test('cues hold the text as the list has it, lines joined by a line feed', async () => {
  const { convert } = installed.quorvale;
  const list = 'intro\n1 00;00;01;05 00;00;03;10 a --> b\nsecond line\n\n2 00;00;04;00 00;00;05;00\nonly a continuation\n3 1;2;3;4 1;2;5;6 x';
  const r = await convert(new TextEncoder().encode(list));
  assert.deepEqual(r.cues, [
    { line: 2, start: 1165, end: 3330, text: 'a --> b\nsecond line' },
    { line: 5, start: 4000, end: 5000, text: 'only a continuation' },
    { line: 7, start: null, end: null, text: 'x' }, // hours of one digit: no WebVTT time
  ]);
  assert.equal(r.linesPassedOver, 1);
  assert.match(new TextDecoder().decode(r.vtt), /a --&gt; b/);
  assert.deepEqual((await convert(new TextEncoder().encode(list), { cues: false })).cues, []);
  // A surrogate without its pair is U+FFFD in the cue's text, as in the .vtt.
  const lone = await convert(LISTS['UTF-16LE, a lone surrogate'][0]);
  assert.equal(lone.cues[0].text, 'a\ufffdb');
  assert.match(new TextDecoder().decode(lone.vtt), /a\ufffdb/);
});

test('bytes come as a Uint8Array, an ArrayBuffer, any view or a Blob', async () => {
  const { convert } = installed.quorvale;
  const [data] = LISTS.ep2;
  const expected = Buffer.from((await convert(data)).vtt);
  const copy = data.slice().buffer;
  for (const input of [copy, new DataView(copy), Buffer.from(data), new Blob([data])]) {
    assert.deepEqual(Buffer.from((await convert(input)).vtt), expected);
  }
  await assert.rejects(convert('1 00;00;01;00 00;00;02;00 x'), TypeError);
});

describe('a bad option rejects, naming it', () => {
  const cases = [
    [{ frameRate: 0 }, RangeError, /^frameRate: the frame rate must be a positive number/],
    [{ frameRate: -25 }, RangeError, /^frameRate:/],
    [{ frameRate: NaN }, RangeError, /^frameRate:/],
    [{ frameRate: '25fps' }, RangeError, /^frameRate:/],
    [{ frameRate: true }, TypeError, /^frameRate:/],
    [{ frameRate: [25] }, TypeError, /^frameRate:/],
    [{ timecode: 'film' }, RangeError, /^timecode: takes clock or smpte, not 'film'/],
    [{ timecode: 1 }, TypeError, /^timecode:/],
    [{ offset: 'soon' }, RangeError, /^offset: takes a time, \[-\]HH:MM:SS:FF or \[-\]HH:MM:SS\.mmm/],
    [{ offset: '' }, RangeError, /^offset:/],
    [{ timecode: 'smpte', frameRate: '0.5' }, RangeError, /^timecode: SMPTE timecode is read at frame rates/],
    [{ offset: '00:00:00:30', frameRate: 25 }, RangeError, /^offset: the frame number of the offset is past/],
    [{ encoding: 'klingon' }, RangeError, /^encoding: unknown encoding 'klingon'/],
    [{ guidelines: { maxCps: 0 } }, RangeError, /^guidelines\.maxCps: --max-cps takes characters a second/],
    [{ guidelines: { minDuration: 8 } }, RangeError, /^guidelines: --max-duration 7 is below --min-duration 8/],
    [{ guidelines: { maxSpeed: 1 } }, TypeError, /^guidelines\.maxSpeed: no such limit/],
    [{ guidelines: 'yes' }, TypeError, /^guidelines:/],
    [{ encoding: 949 }, TypeError, /^encoding:/],
    [{ speed: 2 }, TypeError, /^speed: no such option/],
  ];
  for (const [options, type, words] of cases) {
    test(JSON.stringify(options), async () => {
      const { convert, VttStream } = installed.quorvale;
      await assert.rejects(convert(new Uint8Array(0), options), (error) => error instanceof type && words.test(error.message));
      const stream = new VttStream(options);
      await assert.rejects(collect(chunked(new Uint8Array(8), [4]).pipeThrough(stream)), type);
      await assert.rejects(stream.report, type);
    });
  }
  test('a good option after a bad one is not held against the next call', async () => {
    const { convert } = installed.quorvale;
    await assert.rejects(convert(new Uint8Array(0), { encoding: 'klingon' }));
    const [data] = LISTS.cp1252;
    assert.deepEqual(Buffer.from((await convert(data)).vtt), Buffer.from(cli(data).vtt));
  });
});

test('a 300 MiB list through the stream takes no more memory than a 30 MiB one', () => {
  // In a process of its own, so that its peak memory is the stream's alone: cues, with a cue whose
  // text runs a third of the list without a line feed, made as they are read. The core holds under
  // 1 MiB; Node lets some tens of MiB of spent chunks wait for its collector, more for a larger list,
  // but anything that kept the list or its .vtt would take hundreds.
  const script = `
    import { VttStream } from 'quorvale';
    const mib = Number(process.argv[2]);
    const cue = new TextEncoder().encode('1 00;00;01;05 00;00;03;10 Good evening, and welcome aboard the ferry.\\r\\n');
    const block = new Uint8Array(cue.length * 16384);
    for (let i = 0; i < 16384; i++) block.set(cue, i * cue.length);
    const long = new Uint8Array(1 << 20).fill(0x78);
    const start = new TextEncoder().encode('2 00;00;04;00 00;00;05;00 ');
    let sent = 0;
    let longCueStarted = false;
    const list = new ReadableStream({
      pull(controller) {
        if (sent >= mib << 20) return controller.close();
        const inLongCue = Math.floor((sent / (mib << 20)) * 3) === 1;
        if (inLongCue && !longCueStarted) {
          longCueStarted = true;
          controller.enqueue(start);
        }
        const piece = inLongCue ? long : block;
        sent += piece.length;
        controller.enqueue(piece);
      },
    }, { highWaterMark: 1 });
    const before = process.resourceUsage().maxRSS;
    const stream = new VttStream();
    let written = 0;
    for await (const piece of list.pipeThrough(stream)) written += piece.length;
    const report = await stream.report;
    console.log(JSON.stringify({ grew: (process.resourceUsage().maxRSS - before) / 1024, written, cues: report.cues }));
  `;
  fs.writeFileSync(path.join(installed.project, 'big.mjs'), script);
  const measure = (mib) => {
    const run = spawnSync(process.execPath, ['big.mjs', String(mib)], { cwd: installed.project, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
  };
  const small = measure(30);
  const large = measure(300);
  assert.ok(large.written > 300 * (1 << 20), `wrote ${large.written} bytes`);
  assert.ok(large.cues > 2 * 1000 * 1000, `${large.cues} cues`);
  assert.ok(large.grew < small.grew + 48, `300 MiB took ${large.grew.toFixed(1)} MiB, 30 MiB ${small.grew.toFixed(1)} MiB`);
});

test("the README's examples run", () => {
  const readme = fs.readFileSync(path.join(repo, 'README.md'), 'utf8');
  const blocks = [...readme.matchAll(/<!-- js example -->\n```js\n([\s\S]*?)```/g)].map((m) => m[1]);
  assert.ok(blocks.length > 0, "the README's JavaScript examples were not found");
  fs.copyFileSync(path.join(repo, 'examples/season1/ep1.txt'), path.join(installed.project, 'ep1.txt'));
  fs.copyFileSync(path.join(repo, 'examples/ep4-pal.txt'), path.join(installed.project, 'ep4.txt'));
  blocks.forEach((block, i) => {
    fs.writeFileSync(path.join(installed.project, `example${i}.mjs`), block);
    const run = spawnSync(process.execPath, [`example${i}.mjs`], { cwd: installed.project, encoding: 'utf8' });
    assert.equal(run.status, 0, `example ${i}: ${run.stderr}`);
  });
});
