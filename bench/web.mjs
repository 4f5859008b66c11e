// The web page against quorvale-convert: the 400,000-cue UTF-16LE list converted in the page (headless
// Chromium, the core in its worker) and natively, the time until the page is ready to convert, and the
// size of the core. Prints a table; asserts nothing.
//   node bench/web.mjs [RUNS]          (bench/web.sh builds what it needs and runs this)
//   QUORVALE_CONVERT, QUORVALE_WEB_DIR as for the browser tests; BENCH_DATA: where the list is made
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import * as h from '../web/test/harness.mjs';

const runs = Number(process.argv[2] || 5);
const data = process.env.BENCH_DATA || path.join(h.repo, 'build-bench/bench-data');
fs.mkdirSync(data, { recursive: true });
const list = path.join(data, 'web-cues-400k-utf16le.txt');
if (!fs.existsSync(list)) execFileSync('python3', [path.join(h.repo, 'bench/make_lists.py'), 'cues', '400k', 'utf16le', list]);

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const spread = (xs) => Math.sqrt(mean(xs.map((x) => (x - mean(xs)) ** 2)));
const ms = (xs) => `${mean(xs).toFixed(0)} ± ${spread(xs).toFixed(0)}`;

// Natively: the list in a folder of its own, converted from the shell's point of view (process start
// included, as the page's time includes handing the file to the worker).
const work = h.tempDir('bench');
fs.copyFileSync(list, path.join(work, 'list.txt'));
const native = [];
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  const run = spawnSync(h.convertProgram, [path.join(work, 'list.txt')]);
  native.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (run.status !== 0) throw new Error(`quorvale-convert failed: ${run.stderr}`);
}
const nativeVtt = fs.readFileSync(path.join(work, 'list.vtt'));

const server = await h.startServer();
const browser = await h.launchBrowser();
const page = [];
const worker = [];
const firstReady = [];
const againReady = [];
let same = true;
try {
  for (let i = 0; i < runs; i++) {
    // A fresh profile each time: the first visit fetches and compiles everything.
    const context = await browser.createBrowserContext();
    const tab = await context.newPage();
    await tab.goto(server.origin + '/', { waitUntil: 'load' });
    await tab.waitForSelector('body[data-ready]');
    firstReady.push(Number(await tab.$eval('body', (b) => b.dataset.ready)));
    await tab.evaluate(() => navigator.serviceWorker.ready);
    await tab.reload({ waitUntil: 'load' });
    await tab.waitForSelector('body[data-ready]');
    againReady.push(Number(await tab.$eval('body', (b) => b.dataset.ready)));

    await (await tab.$('#choose-files')).uploadFile(list);
    await tab.waitForSelector('body[data-state="done"]', { timeout: 300000 });
    page.push(Number(await tab.$eval('body', (b) => b.dataset.runTime)));
    worker.push(Number(await tab.$eval('#file-list li', (li) => li.dataset.ms)));
    if (i === 0) same = (await h.download(tab, '#file-list a[download]')).get('web-cues-400k-utf16le.vtt').equals(nativeVtt);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(work, { recursive: true, force: true });
}

const wasm = fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'));
const rows = [
  ['quorvale-convert, 400,000-cue UTF-16LE list', ms(native), '', ''],
  ['the page, the same list (choice to result)', ms(page), `${(mean(page) / mean(native)).toFixed(2)}x`, 'at most 1.5x'],
  ['of which the conversion in the worker', ms(worker), `${(mean(worker) / mean(native)).toFixed(2)}x`, ''],
  ['the page ready to convert, first visit', ms(firstReady), '', ''],
  ['the page ready to convert, next visit', ms(againReady), '', 'within 300 ms'],
];
console.log(`| ${runs} runs each | ms | ratio | target |\n|---|---:|---:|---|`);
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
console.log(`\nquorvale_core.wasm: ${wasm.length} bytes (${zlib.gzipSync(wasm, { level: 9 }).length} gzipped); target under 200 KB`);
console.log(`list: ${fs.statSync(list).size} bytes; the page's .vtt ${same ? 'is' : 'is NOT'} byte for byte quorvale-convert's`);
