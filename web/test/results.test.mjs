// The page as a new user meets it: options that are wrong, choosing again while a run is under way,
// the preview of an earlier run, late cues on the timeline, the page opened as a file, files that are
// no lists, and the results table's words, viewer and hints.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Core } from '../core.mjs';
import * as h from './harness.mjs';

const examples = path.join(h.repo, 'examples');

const site = h.useSite();

function writeList(name, lines) {
  const file = path.join(h.tempDir('list'), name);
  fs.writeFileSync(file, Array.isArray(lines) ? lines.join('\r\n') + '\r\n' : lines);
  return file;
}

const vttOf = (native, name) => fs.readFileSync(path.join(native.dir, name));

describe('never a wrong conversion', () => {
  let page;
  before(async () => {
    page = await site.openPage();
  });
  after(() => page.close());

  test('while the frame rate is wrong nothing converts, and the page says what to fix', async () => {
    const list = path.join(examples, 'season1/ep1.txt');
    await h.typeInto(page, '#frame-rate', '25');
    await page.click('h1'); // leaves the field
    await page.waitForFunction(() => localStorage.getItem('quorvale.frameRate') === '25');
    for (const wrong of ['25x', 'abc', '0', '-5']) {
      await h.typeInto(page, '#frame-rate', wrong);
      await page.click('h1');
      await page.waitForSelector('#frame-rate-error:not([hidden])');
      assert.match(await page.$eval('#frame-rate-error', (e) => e.textContent), new RegExp(`not '${wrong}'`));
      assert.match(await page.$eval('#blocked', (e) => e.textContent), /^Nothing converts until the frame rate under Options is fixed/);
      assert.equal(await page.$eval('#choose-files', (e) => e.disabled), true, wrong);
      assert.equal(await page.$eval('#frame-rate', (e) => e.getAttribute('aria-invalid')), 'true');
      // A drop is refused too, and says why.
      await h.dropFiles(page, [['ep1.txt', fs.readFileSync(list, 'latin1')]]);
      assert.match(await page.$eval('#status', (e) => e.textContent), /^Nothing was converted: fix the frame rate under Options first\.$/);
      assert.equal(await page.$$eval('#file-list tr', (rows) => rows.length), 0);
      assert.notEqual(await page.evaluate(() => localStorage.getItem('quorvale.frameRate')), wrong);
    }
  });

  test('a wrong frame rate the page has not checked yet is refused by the converter', async () => {
    // The value changes without any event, as if the run started before the check came back: the run
    // brings the value with it and converts nothing, where it once converted with the last good rate.
    await h.typeInto(page, '#frame-rate', '25');
    await page.click('h1');
    await page.waitForSelector('#frame-rate-error[hidden]');
    await page.waitForFunction(() => !document.getElementById('choose-files').disabled);
    await page.$eval('#frame-rate', (input) => (input.value = '25x'));
    await (await page.$('#choose-files')).uploadFile(path.join(examples, 'season1/ep1.txt'));
    await h.waitForRun(page);
    assert.match(await page.$eval('#status', (e) => e.textContent), /^Nothing was converted: fix the frame rate/);
    assert.equal(await page.$$eval('#file-list tr', (rows) => rows.length), 0);
    await page.waitForSelector('#frame-rate-error:not([hidden])');

    // Emptied, the field means the default again, and the list converts as quorvale-convert does.
    await h.typeInto(page, '#frame-rate', '');
    await page.click('h1');
    await page.waitForFunction(() => !document.getElementById('choose-files').disabled);
    await (await page.$('#choose-files')).uploadFile(path.join(examples, 'season1/ep1.txt'));
    await h.waitForRun(page);
    const native = h.convertNatively(path.join(examples, 'season1/ep1.txt'));
    assert.ok((await h.download(page, '#file-list a[download]')).get('ep1.vtt').equals(vttOf(native, 'ep1.vtt')));
  });

  test('one run at a time: choosing again mid-run is refused, and Cancel says what was left', async () => {
    const dir = path.join(h.tempDir('big'), 'big');
    fs.mkdirSync(dir);
    // Lists too large to go over as bytes, each read in a tenth of a second here, so that the run is
    // still under way when the user acts.
    for (let i = 0; i < 30; i++) fs.writeFileSync(path.join(dir, `big${String(i).padStart(2, '0')}.txt`), '1 00;00;01;00 00;00;02;00 x\r\n'.repeat(40000));
    const restoreReads = await h.slowLargeReads(page, 100);
    await (await page.$('#choose-folder')).uploadFile(dir);
    // Counted in this run's words: the last run's count may still be on the screen as this one starts.
    await page.waitForFunction(() => /^[1-9]\d* of 30 lists/.test(document.getElementById('progress-count').textContent));
    for (const id of ['choose-files', 'choose-folder']) assert.equal(await page.$eval(`#${id}`, (e) => e.disabled), true, id);
    await h.dropFiles(page, [['big00.txt', '1 00;00;01;00 00;00;02;00 other\n']]);
    assert.match(await page.$eval('#status', (e) => e.textContent), /^A conversion is under way/);
    await page.click('#cancel');
    await h.waitForRun(page);
    await restoreReads();
    const status = await page.$eval('#status', (e) => e.textContent);
    const [, done, left] = status.match(/^Cancelled: (\d+) lists? converted, (\d+) lists? not converted\.$/) || [];
    assert.ok(done && Number(done) + Number(left) === 30, status);
    const rows = await page.$$eval('#file-list tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
    assert.equal(rows.length, Number(done));
    assert.equal(new Set(rows).size, rows.length);
    assert.ok(rows.every((r) => r.startsWith('big/big')));
    assert.equal(await page.$eval('#choose-files', (e) => e.disabled), false);
  });

  test('a large list says how much of it has been read, and Cancel stops it within', async () => {
    // 40 MB, read a few MiB at a time; each slice takes a while here, so that the page has time to say it.
    const list = path.join(h.tempDir('large'), 'large.txt');
    fs.writeFileSync(list, '1 00;00;01;00 00;00;02;00 a cue of a large list\r\n'.repeat(800000));
    const restoreReads = await h.slowLargeReads(page, 300);
    const readSoFar = /^0 of 1 list \(large\.txt: [1-9][\d.]* MB of \d+ MB read\)$/;
    await (await page.$('#choose-files')).uploadFile(list);
    await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('progress-count').textContent), {}, readSoFar.source);
    const share = await page.$eval('#progress', (p) => p.value / p.max);
    assert.ok(share > 0 && share < 1, `${share}`);
    await h.waitForRun(page);
    await restoreReads();
    assert.equal(await page.$eval('#summary', (e) => e.textContent), '1 file converted, 800000 cues written, 0 lines passed over, 0 failures');

    // Slices of 2 s each: the rest of the list is seconds away when Cancel is pressed, however slow
    // the machine.
    const restoreSlowerReads = await h.slowLargeReads(page, 2000);
    await (await page.$('#choose-files')).uploadFile(list);
    await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('progress-count').textContent), {}, readSoFar.source);
    await page.click('#cancel');
    await h.waitForRun(page);
    await restoreSlowerReads();
    assert.match(await page.$eval('#status', (e) => e.textContent), /^Cancelled: 0 lists converted, 1 list not converted\.$/);
    assert.equal(await page.$$eval('#file-list a[download]', (links) => links.length), 0);
  });

  test('a large list whose lines run past what is read ahead converts as quorvale-convert converts it', async () => {
    // Lines the core looks at twice, read where the slices in hand end: one long line over the first
    // slice's end, and a list whose lines end in CR only (one line of 3 MB to the core).
    const cue = (i) => `${i} 00;00;01;00 00;00;02;00 cue ${i} caf\u00e9\r\n`;
    const lines = Array.from({ length: 80000 }, (_, i) => cue(i));
    const cases = [
      { name: 'long-line.txt', text: lines.slice(0, 60000).join('') + `7 00;00;03;00 00;00;04;00 ${'x'.repeat(400000)}\r\n` + lines.join('') },
      { name: 'cr-only.txt', text: lines.join('').replace(/\r\n/g, '\r') },
    ];
    for (const c of cases) {
      const list = writeList(c.name, c.text);
      await (await page.$('#choose-files')).uploadFile(list);
      await h.waitForRun(page);
      const native = h.convertNatively(list);
      const vttName = c.name.replace('.txt', '.vtt');
      const written = (await h.download(page, '#file-list a[download]')).get(vttName);
      assert.ok(written && written.equals(vttOf(native, vttName)), c.name);
    }
  });

  test('a new run takes the preview of the last one off the screen', async () => {
    await (await page.$('#choose-files')).uploadFile(path.join(examples, 'season1/ep1.txt'));
    await h.waitForRun(page);
    await page.click('#file-list button.preview');
    await page.waitForSelector('#preview[data-cues="4"]');
    await (await page.$('#choose-files')).uploadFile(path.join(examples, 'season1/ep2.txt'));
    await h.waitForRun(page);
    assert.equal(await page.$eval('#preview', (e) => e.hidden), true);
    assert.equal(await page.$$eval('video track', (tracks) => tracks.length), 0);
    assert.equal(await page.$$eval('#timeline .cue, #cue-table tbody tr', (e) => e.length), 0);
  });

  test('every mark lies wholly inside the timeline, however late its cue', async () => {
    // The last cues start latest: one runs backwards (9 s to 5 s), one ends where it starts.
    const cases = [
      ['last runs backwards', ['1 00;00;01;00 00;00;02;00 a', '2 00;00;09;00 00;00;05;00 back'], 'back', 4 / 9],
      ['last ends as it starts', ['1 00;00;01;00 00;00;02;00 a', '2 00;00;10;00 00;00;10;00 none'], 'none', 0],
    ];
    for (const [what, lines, text, share] of cases) {
      await (await page.$('#choose-files')).uploadFile(writeList('late.txt', lines));
      await h.waitForRun(page);
      await page.click('#file-list button.preview');
      await page.waitForSelector('#preview[data-cues="2"]');
      const { line, marks } = await page.evaluate(() => ({
        line: document.getElementById('timeline').getBoundingClientRect().toJSON(),
        marks: [...document.querySelectorAll('#timeline .cue')].map((m) => ({ title: m.title, ...m.getBoundingClientRect().toJSON() })),
      }));
      for (const m of marks) {
        assert.ok(m.left >= line.left - 0.5 && m.right <= line.right + 0.5, `${what}: ${m.title} at ${m.left}..${m.right}, the timeline ${line.left}..${line.right}`);
        assert.ok(m.width >= 2, `${what}: ${m.title} is ${m.width} px wide`);
      }
      const late = marks.find((m) => m.title.endsWith(text));
      assert.ok(late.width >= share * (line.width - 2) - 2, `${what}: ${late.width} px`);
    }
  });
});

describe('a large list converted by two workers at once', () => {
  let page;
  let said; // what the page's worker and the part worker have said to each other so far
  before(async () => {
    page = await site.openPage();
    said = await h.watchParts(page);
  });
  after(() => page.close());

  // Lists just above the size from which the page's worker hands the second half to the part worker
  // (16 MiB). Cue i: two seconds apart, shown for 1.5 s; how: what goes wrong with it (its line as
  // long as without).
  const time = (frames) => {
    const seconds = Math.floor(frames / 30);
    return [Math.floor(seconds / 3600), Math.floor(seconds / 60) % 60, seconds % 60, frames % 30].map((n) => String(n).padStart(2, '0')).join(';');
  };
  const cue = (i, how) => {
    const end = { backwards: i * 60 - 15, overlaps: i * 60 + 90, brief: i * 60 + 3 }[how] ?? i * 60 + 45;
    const number = String(i).padStart(6, '0');
    return `${number} ${time(i * 60)} ${time(end)} Line ${number} caf\u00e9\r\n`;
  };
  // Of the line at a byte of a list, its number (from 0).
  const lineAt = (bytes, byte) => bytes.subarray(0, byte).filter((b) => b === 0x0a).length;
  const cues = (count, warned = () => '') => Array.from({ length: count }, (_, i) => cue(i, warned(i))).join('');
  const bigList = () => {
    const file = path.join(h.tempDir('split'), 'plain-utf16.txt');
    execFileSync('python3', [path.join(h.repo, 'bench/make_lists.py'), 'cues', '115k', 'utf16le', file]);
    return file;
  };
  // The warnings a list's viewer shows, as one pass of the core gives them (and quorvale-convert, whose
  // report has only the first hundred in words).
  const module = new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm')));
  async function warningsInOnePass(file, guidelines) {
    const core = new Core(module);
    assert.equal(core.setGuidelines(guidelines), '');
    const bytes = fs.readFileSync(file);
    const name = path.basename(file);
    const result = core.convert(name, name.replace('.txt', '.vtt'), (offset, n) => bytes.subarray(offset, offset + n));
    if (!result.allWarnings) return result.warnings.map((w) => `${name}:${w.line}: warning: ${w.what}`);
    return (await result.allWarnings.text()).split('\n').filter((l) => l.includes(': warning: '));
  }
  // The list converted in the page, and whether its two halves were joined. The page's worker gets its
  // slices a little late, so that the part worker has always said where it joins before the page's
  // worker is there (where it is not, the page's worker goes on alone, and nothing is joined).
  async function convertInPage(file) {
    const before = await said();
    const restoreReads = await h.slowLargeReads(page, 300);
    await (await page.$('#choose-files')).uploadFile(file);
    await h.waitForRun(page);
    await restoreReads();
    const now = await said();
    return now.parts === before.parts + 1 && now.joins === before.joins + 1 && now.cancels === before.cancels;
  }

  test('each half converted by a worker of its own: the .vtt, counts and warnings of one pass', async () => {
    // The part's join: some lines after the line at this byte (the page's worker takes 2 MiB more
    // than half): every cue around it is warned about, and some before and after.
    const count = 360000;
    const plain = Buffer.from(cues(count));
    const joinLine = lineAt(plain, (plain.length + (4 << 20)) / 2);
    const warned = (i) => {
      if (i >= joinLine - 20 && i < joinLine + 80) return ['backwards', 'overlaps', 'brief'][i % 3];
      return i % 997 === 500 ? 'backwards' : i % 1999 === 1000 ? 'overlaps' : i % 1499 === 0 ? 'brief' : '';
    };
    const cases = [
      { what: 'a plain UTF-16LE list', file: bigList(), joins: true },
      { what: 'warnings on both sides of the join and around it, guidelines on', file: writeList('warned.txt', cues(count, warned)), guidelines: {}, joins: true, aroundJoin: joinLine },
      {
        what: 'no cue line after the middle: the part never joins',
        file: writeList('text-after.txt', cues(120000) + 'a line of text that goes on with the last cue\r\n'.repeat(240000)),
        joins: false,
      },
    ];
    for (const c of cases) {
      assert.ok(fs.statSync(c.file).size > 16 << 20, c.what);
      if (c.guidelines) {
        await page.click('#guidelines');
        await page.waitForFunction(() => localStorage.getItem('quorvale.guidelines') === '{}');
      }
      const joined = await convertInPage(c.file);
      const native = h.convertNatively(c.file, c.guidelines ? ['--guidelines'] : []);
      const vttName = path.basename(c.file).replace('.txt', '.vtt');
      const written = (await h.download(page, '#file-list a[download]')).get(vttName);
      assert.ok(written && written.equals(vttOf(native, vttName)), c.what);
      assert.equal(await page.$eval('#summary', (e) => e.textContent), native.stdout.trim().split('\n').pop(), c.what);
      const expected = await warningsInOnePass(c.file, c.guidelines || null);
      assert.deepEqual(await h.resultLines(page), expected, c.what);
      assert.equal(joined, c.joins, c.what);
      if (c.aroundJoin) {
        // The join fell among the warned cues, and the warnings on both sides are worded.
        const at = lineAt(fs.readFileSync(c.file), (await said()).joinByte);
        assert.ok(at > c.aroundJoin && at < c.aroundJoin + 60, `the join at line ${at}, the warned cues from ${c.aroundJoin - 20}`);
        const lines = expected.map((w) => Number(/:(\d+): warning: /.exec(w)[1]) - 1);
        assert.ok(lines.some((l) => l < at - 10000) && lines.some((l) => l > at + 10000), c.what);
      }
      if (c.guidelines) {
        await page.click('#guidelines');
        await page.waitForFunction(() => localStorage.getItem('quorvale.guidelines') === 'null');
      }
    }
  });

  test('Cancel while the page waits for the second half leaves nothing; the next list joins again', async () => {
    const file = bigList();
    const part = await h.pageWorker(page, 'part.mjs');
    // The part says where it joins, and then never that it is done: the page waits for it at the join.
    await part.evaluate(() => {
      const post = self.postMessage;
      self.postMessage = (message, ...rest) => ('result' in message ? undefined : post.call(self, message, ...rest));
      self.answerAgain = () => (self.postMessage = post);
    });
    const before = await said();
    const restoreReads = await h.slowLargeReads(page, 300);
    await (await page.$('#choose-files')).uploadFile(file);
    for (let waited = 0; (await said()).joins === before.joins; waited += 50) {
      assert.ok(waited < 20000, 'the part never said where it joins');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await new Promise((resolve) => setTimeout(resolve, 1000)); // the page's worker converts its half meanwhile
    await page.click('#cancel');
    await page.waitForSelector('body[data-state="done"]', { timeout: 20000 });
    await page.evaluate(() => delete document.body.dataset.state);
    await restoreReads();
    assert.match(await page.$eval('#status', (e) => e.textContent), /^Cancelled: 0 lists converted, 1 list not converted\.$/);
    assert.equal(await page.$$eval('#file-list a[download]', (links) => links.length), 0);
    assert.equal((await said()).cancels, before.cancels + 1, 'the part is given up too');

    await part.evaluate(() => self.answerAgain());
    assert.equal(await convertInPage(file), true);
    const native = h.convertNatively(file);
    const vttName = path.basename(file).replace('.txt', '.vtt');
    assert.ok((await h.download(page, '#file-list a[download]')).get(vttName).equals(vttOf(native, vttName)));
  });

  test('a part slower than the page is given up, and changes nothing', async () => {
    const file = bigList();
    const part = await h.pageWorker(page, 'part.mjs');
    // The part's slices come 1.5 s late, the page's 0.3 s: the page's worker holds the whole list
    // before the part has read its first slice.
    await part.evaluate(() => {
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (...args) {
        setTimeout(() => post.apply(this, args), 1500);
      };
      self.readOnTime = () => (Worker.prototype.postMessage = post);
    });
    const before = await said();
    const restoreReads = await h.slowLargeReads(page, 300);
    await (await page.$('#choose-files')).uploadFile(file);
    await h.waitForRun(page);
    await restoreReads();
    await part.evaluate(() => self.readOnTime());
    const now = await said();
    assert.deepEqual([now.parts, now.cancels], [before.parts + 1, before.cancels + 1]);
    const native = h.convertNatively(file);
    const vttName = path.basename(file).replace('.txt', '.vtt');
    assert.ok((await h.download(page, '#file-list a[download]')).get(vttName).equals(vttOf(native, vttName)));
    assert.equal(await page.$eval('#summary', (e) => e.textContent), native.stdout.trim().split('\n').pop());
  });

  test('a part worker that fails: the page converts the list alone, and the lists after it', async () => {
    const file = bigList();
    const part = await h.pageWorker(page, 'part.mjs');
    await part.evaluate(() => {
      self.onmessage = () => {
        throw new Error('broken');
      };
    });
    const worker = await h.pageWorker(page, 'worker.mjs');
    const handedOver = () => worker.evaluate(() => self.partsSaid.parts);
    const before = await handedOver();
    const native = h.convertNatively(file);
    const vttName = path.basename(file).replace('.txt', '.vtt');
    for (let run = 0; run < 2; run++) {
      await (await page.$('#choose-files')).uploadFile(file);
      await h.waitForRun(page);
      assert.ok((await h.download(page, '#file-list a[download]')).get(vttName).equals(vttOf(native, vttName)), `run ${run}`);
      assert.equal(await page.$eval('#summary', (e) => e.textContent), native.stdout.trim().split('\n').pop());
    }
    // Handed the first list, and then none: the part worker is gone.
    assert.equal(await handedOver(), before + 1);
    assert.equal(page.workers().some((w) => w.url().endsWith('/part.mjs')), false);
  });
});

describe('times', () => {
  let page;
  before(async () => {
    page = await site.openPage();
  });
  after(async () => {
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });

  test('a list counted from a programme start: the hint takes the start in one click, as --offset does', async () => {
    const list = writeList('broadcast.txt', ['1 10;00;00;01 10;00;02;00 first', '2 10;00;05;00 10;00;07;15 second', '3 10;01;00;02 10;01;03;00 a minute in']);
    await page.select('#timecode', 'smpte');
    await page.waitForFunction(() => localStorage.getItem('quorvale.timecode') === 'smpte');
    await (await page.$('#choose-files')).uploadFile(list);
    await h.waitForRun(page);
    const asWritten = h.convertNatively(list, ['--timecode', 'smpte']);
    assert.ok((await h.download(page, '#file-list a[download]')).get('broadcast.vtt').equals(vttOf(asWritten, 'broadcast.vtt')));
    const take = await page.$('#file-list .hint button.take-start');
    assert.equal(await take.evaluate((b) => b.textContent), 'Start the list at 10;00;00;00 and convert again');
    await take.click();
    await h.waitForRun(page);
    assert.equal(await page.$eval('#start-at', (e) => e.value), '10;00;00;00');
    const native = h.convertNatively(list, ['--timecode', 'smpte', '--offset=-10;00;00;00']);
    assert.equal(native.status, 0, native.stderr);
    const got = (await h.download(page, '#file-list a[download]')).get('broadcast.vtt');
    assert.ok(got.equals(vttOf(native, 'broadcast.vtt')), got.toString());
    assert.equal(await page.$$eval('#file-list .hint', (e) => e.length), 0);
    // The preview shows the times written: the first cue near 0.
    await page.click('#file-list button.preview');
    await page.waitForSelector('#preview[data-cues="3"]');
    assert.equal(await page.$eval('#cue-table tbody tr td', (td) => td.textContent), '00:00:00.033');
    // Remembered for the next visit.
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('body[data-ready]');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('timecode').value, document.getElementById('start-at').value]), ['smpte', '10;00;00;00']);
  });

  test('times that do not go together convert nothing, and say why', async () => {
    await page.select('#timecode', 'smpte');
    await h.typeInto(page, '#start-at', '00;00;00;45');
    await page.click('h1');
    await page.waitForSelector('#times-error:not([hidden])');
    assert.match(await page.$eval('#times-error', (e) => e.textContent), /^These times do not go together: .*past the last frame of a second/);
    assert.match(await page.$eval('#blocked', (e) => e.textContent), /^Nothing converts until the times under Options are fixed/);
    assert.equal(await page.$eval('#choose-files', (e) => e.disabled), true);
    await h.typeInto(page, '#start-at', '10:00');
    await page.click('h1');
    await page.waitForSelector('#start-at-error:not([hidden])');
    assert.match(await page.$eval('#start-at-error', (e) => e.textContent), /not '10:00'/);
    await h.typeInto(page, '#start-at', '');
    await page.click('h1');
    await page.waitForFunction(() => !document.getElementById('choose-files').disabled);
    assert.equal(await page.$eval('#times-error', (e) => e.hidden), true);
  });
});

describe('subtitle guidelines', () => {
  test('checked as --guidelines checks them, marked on the timeline and in the table, remembered', async () => {
    const page = await site.openPage();
    try {
      const list = writeList('fast.txt', ['1 00;00;01;00 00;00;02;00 This line is far too long to be read in the single second it is shown',
        '2 00;00;04;00 00;00;06;00 Fine.', '3 00;00;06;01 00;00;08;00 Too close to the cue before']);
      await page.click('#guidelines');
      await page.waitForSelector('#guideline-limits:not([hidden])');
      await h.typeInto(page, '#max-cps', '15');
      await page.click('h1');
      await page.waitForFunction(() => localStorage.getItem('quorvale.guidelines') === '{"max-cps":"15"}');
      await (await page.$('#choose-files')).uploadFile(list);
      await h.waitForRun(page);
      const args = ['--guidelines', '--max-cps', '15'];
      const native = h.convertNatively(list, args);
      assert.ok((await h.download(page, '#file-list a[download]')).get('fast.vtt').equals(vttOf(native, 'fast.vtt')));
      const json = JSON.parse(execFileSync(h.convertProgram, ['--json', '--dry-run', ...args, list], { encoding: 'utf8' }).split('\n')[0]);
      assert.ok(json.warnings.some((w) => w.guideline === 'max-cps') && json.warnings.some((w) => w.guideline === 'min-gap'), JSON.stringify(json.warnings));
      assert.deepEqual((await h.resultLines(page)).sort(), json.warnings.map((w) => `fast.txt:${w.line}: warning: ${w.message}`).sort());
      await page.click('#file-list button.preview');
      await page.waitForSelector('#preview[data-cues="3"]');
      assert.equal(await page.$$eval('#timeline .cue.guideline', (marks) => marks.length), json.warnings.some((w) => w.line === 3) ? 2 : 1);
      const notes = await page.$$eval('#cue-table .note.guideline', (e) => e.map((n) => n.textContent));
      assert.ok(notes.includes('past the guidelines: 69.0 characters a second (at most 15)'), notes.join('\n'));

      // A wrong limit blocks converting and says why, in the core's words.
      await h.typeInto(page, '#max-cps', 'fast');
      await page.click('h1');
      await page.waitForSelector('#guidelines-error:not([hidden])');
      assert.match(await page.$eval('#guidelines-error', (e) => e.textContent), /^A guideline limit is wrong: “Characters a second, at most” takes characters a second/);
      assert.equal(await page.$eval('#choose-files', (e) => e.disabled), true);
      await h.typeInto(page, '#max-cps', '');
      await page.click('#guidelines');
      await page.waitForFunction(() => localStorage.getItem('quorvale.guidelines') === 'null');
    } finally {
      await page.close();
    }
  });
});

describe('opened as a file', () => {
  test('the page says how to serve it, and the web zip has a README.txt saying the same', async () => {
    const page = await site.browser.newPage();
    try {
      await page.goto('file://' + path.join(h.webDir, 'index.html'), { waitUntil: 'load' });
      await page.waitForSelector('body[data-opened-as-file]');
      assert.match(await page.$eval('#status', (e) => e.textContent), /opened as a file.*python3 -m http\.server/);
      assert.equal(await page.$eval('#choose-files', (e) => e.disabled), true);
    } finally {
      await page.close();
    }
    const zips = fs.readdirSync(path.dirname(h.webDir)).filter((n) => /^Quorvale-.*-web\.zip$/.test(n));
    assert.equal(zips.length, 1, `${zips}`);
    const readme = execFileSync('unzip', ['-p', path.join(path.dirname(h.webDir), zips[0]), 'web/README.txt'], { encoding: 'utf8' });
    assert.match(readme, /python3 -m http\.server/);
  });
});

describe('the results table', () => {
  let page;
  before(async () => {
    page = await site.openPage();
  });
  after(() => page.close());

  test('each list is said in a word: converted, with warnings, nothing converted, not a list, failed', async () => {
    const dir = h.tempDir('kinds');
    const file = (name, data) => {
      fs.writeFileSync(path.join(dir, name), data);
      return path.join(dir, name);
    };
    const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a5f1e0a30000000049454e44ae426082', 'hex');
    const files = [
      file('good.txt', '1 00;00;01;00 00;00;02;00 fine\n'),
      file('warned.txt', '1 00;00;02;00 00;00;01;00 backwards\n'),
      file('picture.txt', png),
      file('other-format.txt', '1\n00:00:01,000 --> 00:00:02,000\nHello\n'),
      file('ep1.srt', '1\n00:00:01,000 --> 00:00:02,000\nHello\n'),
    ];
    await (await page.$('#choose-files')).uploadFile(...files);
    await h.waitForRun(page);
    assert.deepEqual(await h.resultKinds(page), {
      'ep1.srt': 'not-list',
      'good.txt': 'converted',
      'other-format.txt': 'empty',
      'picture.txt': 'empty',
      'warned.txt': 'warned',
    });
    const said = await page.$$eval('#file-list tr', (rows) => Object.fromEntries(rows.map((tr) => [tr.cells[0].textContent, tr.cells[3].innerText.split('\n').filter(Boolean)])));
    assert.deepEqual(said['picture.txt'].slice(0, 2), ['Nothing converted', 'No cues found: is this a subtitle list?']);
    assert.deepEqual(said['ep1.srt'], ['Not converted', 'ep1.srt is not a subtitle list: only .txt files are converted.']);
    assert.equal(said['warned.txt'][0], 'Converted, with 1 warning');
    assert.equal(said['good.txt'][0], 'Converted');
    assert.match(await page.$eval('#headline', (e) => e.textContent), /^4 lists need a look/);
    // What quorvale-convert writes for them, no more and no less (the .srt it does not touch).
    const native = h.convertNatively(dir);
    const got = await h.download(page, '#file-list a[download]');
    assert.deepEqual([...got.keys()].sort(), ['good.vtt', 'other-format.vtt', 'picture.vtt', 'warned.vtt']);
    for (const [name, bytes] of got) assert.ok(bytes.equals(vttOf(native, path.join(path.basename(dir), name))), name);
  });

  test('every warning of a list can be seen, past the thousand kept with their lines', async () => {
    const lines = Array.from({ length: 1299 }, (_, i) => `${i + 1} 00;00;${String((i % 50) + 5).padStart(2, '0')};00 00;00;01;00 back ${i + 1}`);
    const list = writeList('many-warnings.txt', lines);
    await (await page.$('#choose-files')).uploadFile(list);
    await h.waitForRun(page);
    const shown = await h.warningsOf(page, await page.$('#file-list button.show-warnings'));
    // As many as quorvale-convert counts, one or more for every line, the first hundred in its own
    // words (its report gives no more).
    const json = JSON.parse(execFileSync(h.convertProgram, ['--json', '--dry-run', list], { encoding: 'utf8' }).split('\n')[0]);
    assert.equal(shown.length, json.warnings.length + json.more_warnings);
    assert.ok(shown.length > 1000);
    assert.deepEqual(new Set(shown.map((w) => Number(/:(\d+): warning/.exec(w)[1]))), new Set(lines.map((_, i) => i + 1)));
    assert.deepEqual(shown.slice(0, 100), json.warnings.map((w) => `many-warnings.txt:${w.line}: warning: ${w.message}`));
  });

  test('a .vtt, and the warnings of a list, can be viewed and copied as text', async () => {
    const list = path.join(examples, 'ep3-cp1252.txt');
    await (await page.$('#choose-files')).uploadFile(list);
    await h.waitForRun(page);
    await page.click('#file-list button.view');
    await page.waitForSelector('#viewer[open]');
    const native = h.convertNatively(list);
    const expected = vttOf(native, 'ep3-cp1252.vtt').toString('utf8').replace(/^\uFEFF/, '');
    assert.equal(await page.$eval('#viewer-body pre', (e) => e.textContent), expected);
    await page.browserContext().overridePermissions(site.server.origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    await page.click('#viewer-copy');
    await page.waitForFunction(() => document.getElementById('viewer-copied').textContent !== '');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, expected);
    await page.click('#viewer-close');

    // A list's warnings copied: quorvale-convert's words, each with the line it is about under it.
    const lines = ['1 00;00;05;00 00;00;01;00 back one', '2 00;00;06;00 00;00;07;00 fine', '3 00;00;09;00 00;00;08;00 back two'];
    const warned = writeList('warned-copy.txt', lines);
    await (await page.$('#choose-files')).uploadFile(warned);
    await h.waitForRun(page);
    await page.click('#file-list button.show-warnings');
    await page.waitForSelector('#viewer[open]');
    await page.click('#viewer-copy');
    await page.waitForFunction(() => document.getElementById('viewer-copied').textContent !== '');
    const said = spawnSync(h.convertProgram, ['--dry-run', path.basename(warned)], { cwd: path.dirname(warned), encoding: 'utf8' }).stderr;
    // quorvale-convert names the list by its whole path, the page by the path it was chosen as.
    const words = said.split('\n').filter((l) => l.includes(': warning: ')).map((l) => l.replace(`${path.dirname(warned)}/`, ''));
    assert.equal(words.length, 2);
    const expectedWarnings = words.map((l) => `${l}\n    ${lines[Number(/:(\d+): warning/.exec(l)[1]) - 1]}\n`).join('');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expectedWarnings);
    await page.click('#viewer-close');
  });

  test('text that another code page would read right gets a hint; in that code page it does not', async () => {
    const cyrillic = execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP1251'], { input: '1 00;00;01;00 00;00;02;00 Привет, как дела?\n' });
    const list = path.join(h.tempDir('cyrillic'), 'ru.txt');
    fs.writeFileSync(list, cyrillic);
    // French in Windows-1252: accented letters, but never four in a row.
    const french = path.join(h.tempDir('french'), 'fr.txt');
    fs.writeFileSync(french, Buffer.from('1 00;00;01;00 00;00;02;00 D\xe9j\xe0 vu, \xe0 l\'\xe9t\xe9 \xab tr\xe8s \xbb\r\n', 'latin1'));
    await (await page.$('#choose-files')).uploadFile(list, french);
    await h.waitForRun(page);
    const hints = await page.$$eval('#file-list tr', (rows) => Object.fromEntries(rows.map((tr) => [tr.cells[0].textContent, tr.querySelector('.hint')?.textContent || ''])));
    assert.match(hints['ru.txt'], /^Some lines look garbled, such as “Ïðèâåò, êàê äåëà\?”: this list may be in the code page of another language/);
    assert.equal(hints['fr.txt'], '');
    // The hint's button leads to the option.
    await page.click('#file-list .hint button');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'encoding');
    await page.select('#encoding', 'windows-1251');
    await page.waitForFunction(() => localStorage.getItem('quorvale.encoding') === 'windows-1251');
    await (await page.$('#choose-files')).uploadFile(list);
    await h.waitForRun(page);
    assert.equal(await page.$$eval('#file-list .hint', (e) => e.length), 0);
    const native = h.convertNatively(list, ['--encoding', 'windows-1251']);
    assert.ok((await h.download(page, '#file-list a[download]')).get('ru.vtt').equals(vttOf(native, 'ru.vtt')));
    await page.select('#encoding', '');
  });

  test('thousands of lists: a page of rows at a time, the zip holds them all', async () => {
    const dir = path.join(h.tempDir('many'), 'many');
    fs.mkdirSync(dir);
    for (let i = 0; i < 450; i++) fs.writeFileSync(path.join(dir, `ep${String(i).padStart(3, '0')}.txt`), `1 00;00;01;00 00;00;02;00 list ${i}\r\n`);
    fs.writeFileSync(path.join(dir, 'ep100.txt'), '1 00;00;02;00 00;00;01;00 backwards\r\n');
    await (await page.$('#choose-folder')).uploadFile(dir);
    await h.waitForRun(page);
    assert.equal(await page.$$eval('#file-list tr', (rows) => rows.length), 200);
    await page.click('#show-more');
    await page.waitForFunction(() => document.querySelectorAll('#file-list tr').length === 400);
    assert.match(await page.$eval('#show-more', (e) => e.textContent), /^Show 50 more \(50 not shown\)$/);
    await page.click('#only-problems');
    await page.waitForFunction(() => document.querySelectorAll('#file-list tr').length === 1);
    assert.deepEqual(await h.resultKinds(page), { 'many/ep100.txt': 'warned' });
    const zip = (await h.download(page, '#download-all')).get('subtitles.zip');
    const zipDir = h.tempDir('zip');
    fs.writeFileSync(path.join(zipDir, 'all.zip'), zip);
    const names = execFileSync('unzip', ['-Z1', path.join(zipDir, 'all.zip')], { encoding: 'utf8' }).trim().split('\n');
    assert.equal(names.length, 450);
    assert.equal(new Set(names).size, 450);
  });
});

describe('on a phone', () => {
  test('the choosers come first and the options are folded away', async () => {
    const page = await site.browser.newPage();
    try {
      await page.setViewport({ width: 375, height: 667, isMobile: true, hasTouch: true });
      await page.goto(site.server.origin + '/', { waitUntil: 'load' });
      await page.waitForSelector('body[data-ready]');
      const top = await page.$eval('label[for="choose-files"]', (e) => e.getBoundingClientRect().bottom);
      assert.ok(top < 667, `the chooser ends at ${top} px`);
      assert.equal(await page.$eval('#options', (e) => e.open), false);
      assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 375);
    } finally {
      await page.close();
    }
  });
});

describe('accessible in every state', () => {
  for (const scheme of ['light', 'dark']) {
    test(`axe-core finds no violation in the ${scheme} colour scheme`, async () => {
      const page = await site.openPage();
      const found = [];
      const check = async (state) => {
        for (const v of await h.axeViolations(page)) found.push(`${state}: ${v}`);
      };
      try {
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        await check('ready');
        await h.typeInto(page, '#frame-rate', 'abc');
        await page.click('h1');
        await page.waitForSelector('#blocked:not([hidden])');
        await check('a wrong option');
        await h.typeInto(page, '#frame-rate', '');
        await page.click('h1');
        await page.waitForFunction(() => !document.getElementById('choose-files').disabled);
        const dir = h.tempDir('axe');
        fs.writeFileSync(path.join(dir, 'warned.txt'), '1 00;00;02;00 00;00;01;00 backwards\n');
        fs.writeFileSync(path.join(dir, 'empty.txt'), 'nothing here\n');
        fs.writeFileSync(path.join(dir, 'ru.txt'), Buffer.from([...Buffer.from('1 00;00;01;00 00;00;02;00 '), 0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2, 0x0a]));
        fs.writeFileSync(path.join(dir, 'notes.srt'), 'x\n');
        await (await page.$('#choose-files')).uploadFile(...fs.readdirSync(dir).map((n) => path.join(dir, n)));
        await h.waitForRun(page);
        await check('results of every kind');
        await page.click('#file-list button.show-warnings');
        await page.waitForSelector('#viewer[open]');
        await check('the warnings viewer');
        await page.click('#viewer-close');
        await page.click('#file-list button.view');
        await page.waitForSelector('#viewer[open]');
        await check('the .vtt viewer');
        await page.click('#viewer-close');
        await (await page.$('#choose-folder')).uploadFile(examples);
        await h.waitForRun(page);
        await page.click('#file-list button.preview');
        await page.waitForSelector('#preview[data-cues]');
        await check('the preview');
        await page.setViewport({ width: 375, height: 667 });
        await check('a phone');
        assert.deepEqual(found, []);
      } finally {
        await page.close();
      }
    });
  }
});
