// The web page in a real browser (Debian's Chromium, headless): what it converts must be what
// quorvale-convert writes, byte for byte, with the same words.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

const examples = path.join(h.repo, 'examples');

// Lists that the examples do not cover, made here: warnings (more than are shown), letter case,
// tabs, nothing at all and bytes that are no text.
function makeCases() {
  const dir = path.join(h.tempDir('cases'), 'cases');
  fs.mkdirSync(path.join(dir, 'sub'), { recursive: true });
  const write = (name, data) => fs.writeFileSync(path.join(dir, name), data);
  write('warned.txt', [
    '1 00;00;01;00 00;00;02;00 fine',
    '2 1;00;03;00 00;00;04;00 one-digit hours',
    '3 00;00;06;00 00;00;05;00 backwards',
    '4 00;00;02;00 00;00;03;00 before the cue above',
    '5 00;00;07;31 00;00;08;00 frame 31',
    '6 00;00;09;00 00;00;10;00 ok',
    '7 00;00;08;00 00;00;09;00 before again',
    '8 00;00;11;00 00;00;10;00 backwards again',
    '',
  ].join('\r\n'));
  write('x.txt', '1 00;00;01;00 00;00;02;00 lower\n');
  write('x.TXT', '1 00;00;05;00 00;00;06;00 UPPER\n');
  write('tabs.txt', 'a\t00;00;01;00\t00;00;02;05\ttabbed\n');
  write('empty.txt', '');
  write('binary.txt', Buffer.from(Array.from({ length: 5000 }, (_, i) => (i * 131 + 7) & 255)));
  write('notes.md', 'not a list\n');
  write('sub/pal.txt', '00:00:01:05 00:00:02:10 PAL\n');
  return dir;
}

// A folder of more lists than the page reads at once (its limits count in lists and in bytes), of
// every size about the one up to which a list is read whole: empty, a few cues, 1 MiB exactly, a byte
// more, 3 MB.
function makeSizes() {
  const dir = path.join(h.tempDir('sizes'), 'sizes');
  fs.mkdirSync(dir, { recursive: true });
  const cue = (i) => `${i + 1} 00;00;${String(i % 60).padStart(2, '0')};00 00;00;59;00 line ${i}\r\n`;
  const cues = (n, from = 0) => Array.from({ length: n }, (_, i) => cue(from + i)).join('');
  const sized = (bytes) => Buffer.from(cues(Math.ceil(bytes / 30))).subarray(0, bytes);
  for (let i = 0; i < 36; i++) fs.writeFileSync(path.join(dir, `ep${String(i).padStart(2, '0')}.txt`), cues(3, i));
  const big = { 'empty.txt': Buffer.alloc(0), 'mib.txt': sized(1 << 20), 'mib-and-1.txt': sized((1 << 20) + 1), 'three-mb.txt': sized(3e6) };
  for (const [name, bytes] of Object.entries(big)) fs.writeFileSync(path.join(dir, name), bytes);
  return dir;
}

// Every warning of a tree as quorvale-convert's JSON report gives them (at most 100 a file), in its
// words, with paths from the chosen folder on.
function jsonWarnings(source) {
  const out = execFileSync(h.convertProgram, ['--json', '--dry-run', source], { encoding: 'utf8' });
  const base = path.dirname(source) + '/';
  return out.split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((e) => e.type === 'file')
    .flatMap((e) => e.warnings.map((w) => `${e.input.replace(base, '')}:${w.line}: warning: ${w.message}`));
}

// quorvale-convert's words for a tree, in the page's form: paths from the chosen folder on.
function nativeWords(run) {
  return run.stderr.split('\n').filter((l) => l.includes(': warning: ') || l.startsWith('passed over '));
}

function assertSameVtt(pageFiles, nativeDir) {
  const native = h.vttFiles(nativeDir);
  assert.deepEqual([...pageFiles.keys()].sort(), [...native.keys()].sort());
  for (const [name, bytes] of native) assert.ok(pageFiles.get(name).equals(bytes), `${name} differs from quorvale-convert's`);
}

const site = h.useSite();

describe('chosen and dropped lists', () => {
  let page;
  before(async () => {
    page = await site.openPage();
  });
  after(() => page.close());

  test('a chosen folder gives the .vtt files and the zip of quorvale-convert', async () => {
    await (await page.$('#choose-folder')).uploadFile(examples);
    await h.waitForRun(page);
    const native = h.convertNatively(examples);
    assertSameVtt(await h.download(page, '#file-list a[download]'), native.dir);
    assert.match(await page.$eval('#summary', (e) => e.textContent), /^4 files converted, 16 cues written, 1 line passed over, 0 failures$/);
    assert.equal(native.stdout.trim(), await page.$eval('#summary', (e) => e.textContent));

    const zip = (await h.download(page, '#download-all')).get('subtitles.zip');
    const zipDir = h.tempDir('zip');
    fs.writeFileSync(path.join(zipDir, 'subtitles.zip'), zip);
    assert.match(h.unzipTest(path.join(zipDir, 'subtitles.zip')), /No errors detected/);
    const unzipped = path.join(zipDir, 'out');
    fs.mkdirSync(unzipped);
    h.runUnzip(path.join(zipDir, 'subtitles.zip'), unzipped);
    assertSameVtt(h.readTree(unzipped), native.dir);
  });

  test('a folder of more lists than are read at once, large and small, gives the .vtt files of quorvale-convert', async () => {
    const sizes = makeSizes();
    await (await page.$('#choose-folder')).uploadFile(sizes);
    await h.waitForRun(page);
    const native = h.convertNatively(sizes);
    assert.equal(await page.$eval('#summary', (e) => e.textContent), native.stdout.trim());
    const zipDir = h.tempDir('zip');
    fs.writeFileSync(path.join(zipDir, 'subtitles.zip'), (await h.download(page, '#download-all')).get('subtitles.zip'));
    h.runUnzip(path.join(zipDir, 'subtitles.zip'), path.join(zipDir, 'out'));
    assertSameVtt(h.readTree(path.join(zipDir, 'out')), native.dir);
  });

  test('a list that cannot be read when the page reads it is a failure, and the others go on', async () => {
    const dir = path.join(h.tempDir('gone'), 'gone');
    fs.mkdirSync(dir);
    for (const name of ['a', 'b', 'c']) fs.writeFileSync(path.join(dir, `${name}.txt`), `1 00;00;01;00 00;00;02;00 ${name}\n`);
    // b.txt is read only once it has been removed.
    await page.evaluate(() => {
      const stream = File.prototype.stream;
      window.removed = new Promise((resolve) => (window.goOn = resolve));
      File.prototype.stream = function () {
        if (this.name !== 'b.txt') return stream.call(this);
        window.readingB = true;
        const reader = window.removed.then(() => stream.call(this).getReader());
        return new ReadableStream({ pull: async (c) => {
          const part = await (await reader).read();
          if (part.done) c.close();
          else c.enqueue(part.value);
        } });
      };
      window.restoreStream = () => (File.prototype.stream = stream);
    });
    await (await page.$('#choose-folder')).uploadFile(dir);
    await page.waitForFunction(() => window.readingB);
    fs.rmSync(path.join(dir, 'b.txt'));
    await page.evaluate(() => window.goOn());
    await h.waitForRun(page);
    await page.evaluate(() => window.restoreStream());
    const lines = await h.resultLines(page);
    assert.deepEqual(lines, ['cannot read gone/b.txt: No such file or directory']);
    assert.deepEqual([...(await h.download(page, '#file-list a[download]')).keys()].sort(), ['gone/a.vtt', 'gone/c.vtt']);
  });

  test('warnings, letter case, tabs, empty and binary lists are worded and written as quorvale-convert does', async () => {
    const cases = makeCases();
    await (await page.$('#choose-folder')).uploadFile(cases);
    await h.waitForRun(page);
    const native = h.convertNatively(cases);
    assertSameVtt(await h.download(page, '#file-list a[download]'), native.dir);
    const lines = await h.resultLines(page);
    // Every warning, not only the five quorvale-convert prints for a file: as its JSON report has them.
    const all = jsonWarnings(cases);
    assert.ok(all.filter((w) => w.startsWith('cases/warned.txt:')).length > 5);
    assert.deepEqual(lines.filter((l) => l.includes(': warning: ')).sort(), all.sort());
    for (const l of nativeWords(native).filter((w) => !/ more warnings? in this file$/.test(w))) {
      assert.ok(lines.includes(l), `the page does not say: ${l}\nit says:\n${lines.join('\n')}`);
    }

    // Beside each warning, the line it is about, as the list has it.
    const source = fs.readFileSync(path.join(cases, 'warned.txt'), 'latin1').split('\r\n');
    const row = await page.$('#file-list tr[data-kind="warned"] button.show-warnings[aria-label$="cases/warned.txt"]');
    await row.click();
    await page.waitForSelector('#viewer[open]');
    const shown = await page.$$eval('#viewer-body .warnings li', (items) =>
      items.map((li) => [li.querySelector('.words').textContent, li.querySelector('.source-line').textContent]));
    await page.click('#viewer-close');
    assert.equal(shown.length, all.filter((w) => w.startsWith('cases/warned.txt:')).length);
    for (const [w, text] of shown) assert.equal(text, source[Number(/:(\d+): warning/.exec(w)[1]) - 1], w);
  });

  test('dropped files convert by their names', async () => {
    await h.dropFiles(page, [['ep4-pal.txt', fs.readFileSync(path.join(examples, 'ep4-pal.txt'))]]);
    await h.waitForRun(page);
    const native = h.convertNatively(path.join(examples, 'ep4-pal.txt'));
    const got = await h.download(page, '#file-list a[download]');
    assert.ok(got.get('ep4-pal.vtt').equals(fs.readFileSync(path.join(native.dir, 'ep4-pal.vtt'))));
  });

  test('a dropped folder is walked through its entries, subfolders and all', async () => {
    // The browser hands a dropped folder over as entries (webkitGetAsEntry), read in batches; here an
    // entry tree of the examples, one entry a batch, stands in for the folder a user drops.
    const files = fs.readdirSync(examples, { recursive: true })
      .filter((name) => fs.statSync(path.join(examples, name)).isFile())
      .map((name) => ({ path: `examples/${name}`, bytes: [...fs.readFileSync(path.join(examples, name))] }));
    await page.evaluate((list) => {
      const folder = (fullPath) => ({ isFile: false, isDirectory: true, fullPath, children: [],
        createReader() {
          let next = 0;
          return { readEntries: (ok) => setTimeout(() => ok(this.children.slice(next, ++next))) };
        } });
      const root = folder('/examples');
      const folders = new Map([['/examples', root]]);
      for (const { path: name, bytes } of list) {
        const parts = name.split('/');
        let parent = root;
        for (let i = 2; i < parts.length; i++) {
          const at = '/' + parts.slice(0, i).join('/');
          if (!folders.has(at)) parent.children.push(folders.set(at, folder(at)).get(at));
          parent = folders.get(at);
        }
        const file = new File([new Uint8Array(bytes)], parts.at(-1));
        parent.children.push({ isFile: true, isDirectory: false, fullPath: '/' + name, file: (ok) => ok(file) });
      }
      const drop = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(drop, 'dataTransfer', { value: { items: [{ webkitGetAsEntry: () => root }], files: [] } });
      document.getElementById('drop-zone').dispatchEvent(drop);
    }, files);
    await h.waitForRun(page);
    const native = h.convertNatively(examples);
    assertSameVtt(await h.download(page, '#file-list a[download]'), native.dir);
    assert.equal(native.stdout.trim(), await page.$eval('#summary', (e) => e.textContent));
  });

  test('a frame rate converts as --frame-rate does, is kept for the next visit, and a wrong one is refused', async () => {
    await page.$eval('#frame-rate', (input) => {
      input.value = 'fast';
      input.dispatchEvent(new Event('change'));
    });
    await page.waitForSelector('#frame-rate-error:not([hidden])');
    assert.match(await page.$eval('#frame-rate-error', (e) => e.textContent), /a number above 0, such as 25 or 29\.97, not 'fast'/);

    await page.$eval('#frame-rate', (input) => {
      input.value = '23.976';
      input.dispatchEvent(new Event('change'));
    });
    await page.waitForSelector('#frame-rate-error[hidden]');
    await (await page.$('#choose-folder')).uploadFile(examples);
    await h.waitForRun(page);
    const native = h.convertNatively(examples, ['--frame-rate', '23.976']);
    assertSameVtt(await h.download(page, '#file-list a[download]'), native.dir);

    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('body[data-ready]');
    assert.equal(await page.$eval('#frame-rate', (input) => input.value), '23.976');
    await page.evaluate(() => localStorage.clear());
  });

  test('a code page reads lists as --encoding does', async () => {
    const dir = path.join(h.tempDir('code-pages'), 'code-pages');
    fs.mkdirSync(dir);
    const encode = (text, codePage) => execFileSync('iconv', ['-f', 'UTF-8', '-t', codePage], { input: text });
    const korean = encode('1 00;00;01;00 00;00;02;00 안녕하세요\n2 00;00;03;00 00;00;04;00 자막\n', 'CP949');
    fs.writeFileSync(path.join(dir, 'korean.txt'), korean);
    // Bytes no character of the code page: 0x80 0x41 is no cp949 character; 0xFF ends the line cut short.
    fs.writeFileSync(path.join(dir, 'broken.txt'), Buffer.concat([Buffer.from('1 00;00;01;00 00;00;02;00 a'), Buffer.from([0x80, 0x41, 0xb0, 0xa1, 0xff]), Buffer.from('\n')]));
    fs.writeFileSync(path.join(dir, 'utf8.txt'), '1 00;00;01;00 00;00;02;00 naïve\n');
    for (const [codePage, files] of [['cp949', ['korean.txt', 'broken.txt', 'utf8.txt']], ['windows-1251', ['cyrillic.txt']], ['iso-8859-9', ['turkish.txt']]]) {
      if (codePage === 'windows-1251') {
        // 0x98 is the one byte Windows-1251 leaves undefined.
        fs.writeFileSync(path.join(dir, 'cyrillic.txt'), Buffer.concat([encode('1 00;00;01;00 00;00;02;00 Привет ', 'CP1251'), Buffer.from([0x98, 0x0a])]));
      }
      if (codePage === 'iso-8859-9') {
        fs.writeFileSync(path.join(dir, 'turkish.txt'), Buffer.concat([encode('1 00;00;01;00 00;00;02;00 Ğüşiöç ', 'ISO-8859-9'), Buffer.from([0x85, 0x9f, 0x0a])]));
      }
      await page.select('#encoding', codePage);
      await page.waitForFunction((name) => localStorage.getItem('quorvale.encoding') === name, {}, codePage);
      for (const name of files) {
        await (await page.$('#choose-files')).uploadFile(path.join(dir, name));
        await h.waitForRun(page);
        const native = h.convertNatively(path.join(dir, name), ['--encoding', codePage]);
        const vtt = name.replace(/\.txt$/, '.vtt');
        const got = (await h.download(page, '#file-list a[download]')).get(vtt);
        assert.ok(got.equals(fs.readFileSync(path.join(native.dir, vtt))), `${name} in ${codePage}:\n${got}\n${fs.readFileSync(path.join(native.dir, vtt))}`);
        const lines = await h.resultLines(page);
        for (const l of nativeWords(native)) assert.ok(lines.includes(l), `the page does not say: ${l}`);
      }
    }
    await page.select('#encoding', '');
    await page.waitForFunction(() => localStorage.getItem('quorvale.encoding') === '');
  });

  test('the preview holds every cue of the file', async () => {
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('body[data-ready]');
    await (await page.$('#choose-files')).uploadFile(path.join(examples, 'season1/ep1.txt'));
    await h.waitForRun(page);
    await page.click('#file-list button.preview');
    await page.waitForSelector('#preview[data-cues]');
    assert.equal(await page.$eval('#preview', (e) => e.dataset.cues), '4');
    assert.equal(await page.$$eval('#cue-table tbody tr', (rows) => rows.length), 4);
    assert.equal(await page.$$eval('#timeline .cue', (marks) => marks.length), 4);
    assert.equal(await page.$eval('video track', (t) => t.track.cues.length), 4);
  });

  test('the preview marks the cues warned about, and those the core found running backwards', async () => {
    // The second cue's end frame is past a second's last frame: warned, though it neither overlaps
    // nor runs backwards. The fourth ends where it starts. (Five cues: the file before had four.)
    const list = path.join(h.tempDir('warned'), 'frames.txt');
    fs.writeFileSync(list, ['1 00;00;01;00 00;00;02;00 fine', '2 00;00;03;00 00;00;04;31 frame 31',
      '3 00;00;06;00 00;00;07;00 fine', '4 00;00;08;00 00;00;08;00 no time',
      '5 00;00;09;00 00;00;10;00 fine', ''].join('\r\n'));
    await (await page.$('#choose-files')).uploadFile(list);
    await h.waitForRun(page);
    await page.click('#file-list button.preview');
    await page.waitForSelector('#preview[data-cues="5"]');
    assert.equal(await page.$$eval('#timeline .cue.warned', (marks) => marks.length), 2);
    assert.deepEqual(await page.$$eval('#timeline .cue.backwards', (marks) => marks.map((m) => m.title)), ['00:00:08.000 no time']);
    const standingOut = await page.$$eval('#cue-table tr.stands-out', (rows) => rows.map((r) => r.cells[2].textContent));
    assert.deepEqual(standingOut, ['frame 31warned about (see the warnings above)', 'no timeruns backwardswarned about (see the warnings above)']);
  });

  test('no request leaves the origin, and nothing went wrong on the console', () => {
    // blob: and data: stay on the machine (the video's own controls draw with data: images).
    const foreign = page.requestedUrls.filter((u) => !u.startsWith(site.server.origin + '/') && !/^(blob|data):/.test(u));
    assert.deepEqual(foreign, []);
    assert.deepEqual(page.consoleErrors, []);
  });
});

describe('a folder converted in place', () => {
  let page;
  before(async () => {
    page = await site.openPage();
  });
  after(() => page.close());

  // The origin's private file system gives a folder handle without a picker.
  async function fillPrivateFolder(tree) {
    await page.evaluate(async (files) => {
      const root = await navigator.storage.getDirectory();
      for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
      for (const [name, base64] of files) {
        let dir = root;
        const parts = name.split('/');
        for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
        if (base64 === null) {
          await dir.getDirectoryHandle(parts.at(-1), { create: true });
          continue;
        }
        const writable = await (await dir.getFileHandle(parts.at(-1), { create: true })).createWritable();
        await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
        await writable.close();
      }
      window.showDirectoryPicker = async () => root;
    }, tree);
  }

  async function readPrivateFolder() {
    const files = await page.evaluate(async () => {
      const out = [];
      const walk = async (dir, prefix) => {
        for await (const [name, handle] of dir.entries()) {
          if (handle.kind === 'directory') await walk(handle, `${prefix}${name}/`);
          else {
            const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
            let binary = '';
            for (const b of bytes) binary += String.fromCharCode(b);
            out.push([prefix + name, btoa(binary)]);
          }
        }
      };
      await walk(await navigator.storage.getDirectory(), '');
      return out;
    });
    return new Map(files.map(([name, base64]) => [name, Buffer.from(base64, 'base64')]));
  }

  function treeOf(dir) {
    return [...h.readTree(dir)].map(([name, bytes]) => [name, bytes.toString('base64')]);
  }

  test('every .vtt is written beside its list, as quorvale-convert writes it', async () => {
    await fillPrivateFolder(treeOf(examples));
    await page.click('#convert-in-place');
    await h.waitForRun(page);
    const native = h.convertNatively(examples);
    const inPlace = await readPrivateFolder();
    const expected = h.readTree(path.join(native.dir, 'examples'));
    assert.deepEqual([...inPlace.keys()].sort(), [...expected.keys()].sort());
    for (const [name, bytes] of expected) assert.ok(inPlace.get(name).equals(bytes), `${name} differs`);
    assert.equal(await page.$eval('#progress', (p) => `${p.value}/${p.max}`), '4/4');
  });

  test('a folder of more lists than are read at once, large and small, is converted whole', async () => {
    const sizes = makeSizes();
    await fillPrivateFolder(treeOf(sizes));
    await page.click('#convert-in-place');
    await h.waitForRun(page);
    const native = h.convertNatively(sizes);
    assert.equal(await page.$eval('#summary', (e) => e.textContent), native.stdout.trim());
    const inPlace = await readPrivateFolder();
    const expected = h.readTree(path.join(native.dir, 'sizes'));
    assert.deepEqual([...inPlace.keys()].sort(), [...expected.keys()].sort());
    for (const [name, bytes] of expected) assert.ok(inPlace.get(name).equals(bytes), `${name} differs`);
  });

  test('a failure leaves no partial .vtt and an existing one as it was', async () => {
    const tree = treeOf(examples);
    tree.push(['season1/ep1.vtt', Buffer.from('old\n').toString('base64')]);
    tree.push(['ep4-pal.vtt', null]); // a folder where the .vtt should go
    await fillPrivateFolder(tree);
    // Every write fails half-way: the first bytes go in, then the disk is full.
    const worker = page.workers()[0];
    await worker.evaluate(() => {
      const write = FileSystemWritableFileStream.prototype.write;
      FileSystemWritableFileStream.prototype.write = async function (data) {
        await write.call(this, 'WEB');
        throw new DOMException('the disk is full', 'QuotaExceededError');
      };
    });
    await page.click('#convert-in-place');
    await h.waitForRun(page);
    const lines = await h.resultLines(page);
    assert.ok(lines.includes('cannot write season1/ep1.vtt: No space left on device'), lines.join('\n'));
    assert.ok(lines.includes('cannot create ep4-pal.vtt: Is a directory'), lines.join('\n'));
    assert.deepEqual(Object.values(await h.resultKinds(page)), ['failed', 'failed', 'failed', 'failed']);
    const after = await readPrivateFolder();
    assert.equal(after.get('season1/ep1.vtt').toString(), 'old\n');
    assert.deepEqual([...after.keys()].filter((n) => n.endsWith('.vtt')), ['season1/ep1.vtt']);
    assert.match(await page.$eval('#summary', (e) => e.textContent), /^0 files converted, .*4 failures$/);
  });
});

describe('a folder converted in place, cut short', () => {
  let page;
  before(async () => {
    page = await site.openPage();
  });
  after(() => page.close());

  async function fill(files) {
    await page.evaluate(async (list) => {
      const root = await navigator.storage.getDirectory();
      for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
      for (const [name, text] of list) {
        const writable = await (await root.getFileHandle(name, { create: true })).createWritable();
        await writable.write(text);
        await writable.close();
      }
      window.showDirectoryPicker = async () => root;
    }, files);
  }

  async function vttNames() {
    return page.evaluate(async () => {
      const names = [];
      for await (const name of (await navigator.storage.getDirectory()).keys()) if (name.endsWith('.vtt')) names.push(name);
      return names.sort();
    });
  }

  test('a list that vanishes while it is read is a failure, and the others go on', async () => {
    await fill([['a.txt', '1 00;00;01;00 00;00;02;00 a\n'], ['b.txt', '1 00;00;01;00 00;00;02;00 b\n'], ['c.txt', '1 00;00;01;00 00;00;02;00 c\n']]);
    await page.workers()[0].evaluate(() => {
      const getFile = FileSystemFileHandle.prototype.getFile;
      FileSystemFileHandle.prototype.getFile = async function () {
        const file = await getFile.call(this);
        if (this.name === 'b.txt') await (await navigator.storage.getDirectory()).removeEntry('b.txt');
        return file;
      };
    });
    await page.click('#convert-in-place');
    await h.waitForRun(page);
    const lines = await h.resultLines(page);
    assert.ok(lines.some((l) => /^cannot (open|read) b\.txt: \S/.test(l)), lines.join('\n'));
    assert.deepEqual(await vttNames(), ['a.vtt', 'c.vtt']);
  });

  test('Cancel stops between files: what is written is whole, the rest is left as it was', async () => {
    const files = Array.from({ length: 40 }, (_, i) => [`ep${String(i).padStart(2, '0')}.txt`, '1 00;00;01;00 00;00;02;00 x\n'.repeat(2000)]);
    await fill(files);
    // Each .vtt takes a while to write, so that the run is still under way when Cancel is pressed.
    await page.workers()[0].evaluate(() => {
      const close = FileSystemWritableFileStream.prototype.close;
      FileSystemWritableFileStream.prototype.close = async function () {
        await new Promise((resolve) => setTimeout(resolve, 100));
        return close.call(this);
      };
    });
    await page.click('#convert-in-place');
    // Counted in this run's words: the last run's count may still be on the screen as this one starts.
    await page.waitForFunction(() => /^[1-9]\d* of 40 lists/.test(document.getElementById('progress-count').textContent));
    await page.click('#cancel');
    await h.waitForRun(page);
    const summary = await page.$eval('#summary', (e) => e.textContent);
    const converted = Number(summary.match(/^(\d+) files? converted/)[1]);
    const status = await page.$eval('#status', (e) => e.textContent);
    assert.match(status, new RegExp(`^Cancelled: ${converted} lists? converted, the other ${40 - converted} lists? and their \\.vtt files left as they were\\.$`));
    assert.ok(converted >= 1 && converted < 40, summary);
    assert.equal((await vttNames()).length, converted);
  });
});

describe('offline and accessible', () => {
  test('a second visit converts with the server gone', async () => {
    const own = await h.startServer();
    const context = await site.browser.createBrowserContext();
    try {
      const page = await context.newPage();
      // Another page of the same host keeps its caches (made here from a document that is not the page);
      // an older release of this one loses its own.
      await page.goto(own.origin + '/icon.svg');
      await page.evaluate(() => Promise.all(['other-app', 'quorvale-0.0.1'].map((name) => caches.open(name))));
      await page.goto(own.origin + '/', { waitUntil: 'load' });
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.waitForFunction(() => navigator.serviceWorker.controller);
      const kept = await page.evaluate(() => caches.keys());
      assert.ok(kept.includes('other-app'), `${kept}`);
      assert.ok(!kept.includes('quorvale-0.0.1'), `${kept}`);
      await own.close();
      await page.reload({ waitUntil: 'load' });
      await page.waitForSelector('body[data-ready]');
      await (await page.$('#choose-files')).uploadFile(path.join(examples, 'season1/ep2.txt'));
      await h.waitForRun(page);
      const native = h.convertNatively(path.join(examples, 'season1/ep2.txt'));
      const got = await h.download(page, '#file-list a[download]');
      assert.ok(got.get('ep2.vtt').equals(fs.readFileSync(path.join(native.dir, 'ep2.vtt'))));
    } finally {
      await context.close();
      await own.close();
    }
  });

  test('the keyboard reaches every control and shows where it is; 320 px wide is enough', async () => {
    const page = await site.openPage();
    try {
      const reached = [];
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press('Tab');
        reached.push(await page.evaluate(() => {
          const e = document.activeElement;
          // A chooser's input is hidden; its label is what shows the focus.
          const shown = e.classList.contains('visually-hidden') ? document.querySelector(`label[for="${e.id}"]`) : e;
          return { id: e.id, outline: getComputedStyle(shown).outlineStyle };
        }));
      }
      const ids = reached.map((r) => r.id);
      for (const id of ['frame-rate', 'encoding', 'choose-files', 'choose-folder', 'convert-in-place']) assert.ok(ids.includes(id), `${id} not reached: ${ids}`);
      for (const r of reached.filter((x) => x.id)) assert.notEqual(r.outline, 'none', `${r.id} shows no focus`);
      // Readable 320 px wide (and so at 200 % zoom of 640 px): nothing runs off to the side.
      await page.setViewport({ width: 320, height: 800 });
      await (await page.$('#choose-folder')).uploadFile(examples);
      await h.waitForRun(page);
      assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 320);
    } finally {
      await page.close();
    }
  });

  for (const scheme of ['light', 'dark']) {
    test(`axe-core finds no violation in the ${scheme} colour scheme`, async () => {
      const page = await site.openPage();
      try {
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        await (await page.$('#choose-folder')).uploadFile(examples);
        await h.waitForRun(page);
        await page.click('#file-list button.preview');
        await page.waitForSelector('#preview[data-cues]');
        await page.evaluate(fs.readFileSync(path.join(h.repo, 'web/node_modules/axe-core/axe.min.js'), 'utf8'));
        const violations = await page.evaluate(async () => (await window.axe.run(document)).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
        assert.deepEqual(violations, []);
      } finally {
        await page.close();
      }
    });
  }
});
