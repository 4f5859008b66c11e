// The web page against quorvale-convert: the 400,000-cue UTF-16LE list and a folder of 3,001 three-cue
// lists, each converted in the page (headless Chromium, the core in its worker) and natively; the time
// until the page is ready to convert; the CPU time the browser spends on the large list, and on only
// reading it; the size of the core. Prints a table; asserts nothing.
//   node bench/web.mjs [RUNS]          (bench/web.sh builds what it needs and runs this)
//   QUORVALE_CONVERT, QUORVALE_WEB_DIR as for the browser tests; BENCH_DATA: where the lists are made;
//   BENCH_ONLY=many: only the folder of small lists (the other rows are left empty)
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import * as h from '../web/test/harness.mjs';

const runs = Number(process.argv[2] || 5);
const onlyMany = process.env.BENCH_ONLY === 'many';
const data = process.env.BENCH_DATA || path.join(h.repo, 'build-bench/bench-data');
fs.mkdirSync(data, { recursive: true });
const list = path.join(data, 'web-cues-400k-utf16le.txt');
if (!fs.existsSync(list)) execFileSync('python3', [path.join(h.repo, 'bench/make_lists.py'), 'cues', '400k', 'utf16le', list]);
// 3,001 small lists: 3 folders of 1,000 and one more beside them.
const many = path.join(data, 'web-many');
if (!fs.existsSync(path.join(many, 'last.txt'))) {
  fs.rmSync(many, { recursive: true, force: true });
  execFileSync('python3', [path.join(h.repo, 'bench/make_lists.py'), 'folders', '3', '1000', '3', many]);
  fs.copyFileSync(path.join(many, 'f000/ep000.txt'), path.join(many, 'last.txt'));
}

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const spread = (xs) => Math.sqrt(mean(xs.map((x) => (x - mean(xs)) ** 2)));
const ms = (xs) => `${mean(xs).toFixed(0)} ± ${spread(xs).toFixed(0)}`;

// Natively: from the shell's point of view (process start included, as the page's time includes
// handing the files to the worker), on a copy that is removed again.
function timeNatively(source) {
  const times = [];
  let vtt = null;
  for (let i = 0; i < runs; i++) {
    const work = h.tempDir('bench');
    const target = path.join(work, path.basename(source));
    fs.cpSync(source, target, { recursive: true });
    const start = process.hrtime.bigint();
    const run = spawnSync(h.convertProgram, [target]);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (run.status !== 0) throw new Error(`quorvale-convert failed: ${run.stderr}`);
    if (source === list) vtt = fs.readFileSync(target.replace(/\.txt$/, '.vtt'));
    fs.rmSync(work, { recursive: true, force: true });
  }
  return { times, vtt };
}
const nativeLarge = onlyMany ? { times: [], vtt: null } : timeNatively(list);
const nativeMany = timeNatively(many);

// The CPU time of the browser's processes, all their threads, in ms (Linux): what the machine's cores
// are spent on while the page converts, and on reading a list alone.
function browserCpuMs(browser) {
  const parents = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^[0-9]+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(pid), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Set([browser.process().pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, { parent }] of parents) {
      if (tree.has(parent) && !tree.has(pid)) grew = tree.add(pid);
    }
  }
  const ticksPerMs = 100 / 1000; // USER_HZ
  return [...tree].reduce((sum, pid) => sum + (parents.get(pid)?.ticks ?? 0), 0) / ticksPerMs;
}

// The browser reading the list alone in a worker, in the page's slices (8 MiB, FileReaderSync), without
// converting it: { ms, cpuMs }.
async function timeReadingAlone(browser) {
  const tab = await browser.newPage();
  await tab.setContent('<input type="file">');
  await (await tab.$('input')).uploadFile(list);
  const cpuBefore = browserCpuMs(browser);
  const ms = await tab.evaluate(async () => {
    const source = `onmessage = ({ data: file }) => {
      const reader = new FileReaderSync();
      const start = performance.now();
      for (let at = 0; at < file.size; at += 8 << 20) reader.readAsArrayBuffer(file.slice(at, at + (8 << 20)));
      postMessage(performance.now() - start);
    };`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const took = await new Promise((resolve) => {
      worker.onmessage = ({ data }) => resolve(data);
      worker.postMessage(document.querySelector('input').files[0]);
    });
    worker.terminate();
    return took;
  });
  const cpuMs = browserCpuMs(browser) - cpuBefore;
  await tab.close();
  return { ms, cpuMs };
}

const server = await h.startServer();
const browser = await h.launchBrowser();
const large = [];
const largeAgain = [];
const largeAgainCpu = [];
const readAlone = [];
const readAloneCpu = [];
const worker = [];
const manyTimes = [];
const firstReady = [];
const againReady = [];
let same = true;
const runTime = (tab) => tab.$eval('body', (b) => Number(b.dataset.runTime));
try {
  for (let i = 0; i < runs; i++) {
    // A fresh profile each time: the first visit fetches and compiles everything.
    const context = await browser.createBrowserContext();
    const tab = await context.newPage();
    await tab.goto(server.origin + '/', { waitUntil: 'load' });
    await tab.waitForSelector('body[data-ready]');
    if (onlyMany) {
      await new Promise((resolve) => setTimeout(resolve, 1000)); // the worker's warm-up over, as for a user
      await (await tab.$('#choose-folder')).uploadFile(many);
      await h.waitForRun(tab);
      manyTimes.push(await runTime(tab));
      await context.close();
      continue;
    }
    firstReady.push(Number(await tab.$eval('body', (b) => b.dataset.ready)));
    await tab.evaluate(() => navigator.serviceWorker.ready);
    await tab.reload({ waitUntil: 'load' });
    await tab.waitForSelector('body[data-ready]');
    againReady.push(Number(await tab.$eval('body', (b) => b.dataset.ready)));

    await (await tab.$('#choose-files')).uploadFile(list);
    await h.waitForRun(tab);
    large.push(await runTime(tab));
    worker.push(await tab.$eval('body', (b) => Number(b.dataset.convertTime || NaN)));
    if (i === 0) same = (await h.download(tab, '#file-list a[download]')).get('web-cues-400k-utf16le.vtt').equals(nativeLarge.vtt);
    // Again in the same page: the browser has optimised the core's code by now, as it has for a user's
    // second list (a first conversion runs partly in the code compiled quickly at the start).
    const cpuBefore = browserCpuMs(browser);
    await (await tab.$('#choose-files')).uploadFile(list);
    await h.waitForRun(tab);
    largeAgainCpu.push(browserCpuMs(browser) - cpuBefore);
    largeAgain.push(await runTime(tab));

    await (await tab.$('#choose-folder')).uploadFile(many);
    await h.waitForRun(tab);
    manyTimes.push(await runTime(tab));
    await context.close();
  }
  if (!onlyMany) {
    for (let i = 0; i < runs; i++) {
      const { ms: readMs, cpuMs } = await timeReadingAlone(browser);
      readAlone.push(readMs);
      readAloneCpu.push(cpuMs);
    }
  }
} finally {
  await browser.close();
  await server.close();
}

const wasm = fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'));
const rows = [
  ['quorvale-convert, 400,000-cue UTF-16LE list', ms(nativeLarge.times), '', ''],
  ['the page, the same list (choice to result)', ms(large), `${(mean(large) / mean(nativeLarge.times)).toFixed(2)}x`, 'at most 1.5x'],
  ['of which the conversion in the worker', ms(worker), `${(mean(worker) / mean(nativeLarge.times)).toFixed(2)}x`, ''],
  ['the page, the same list again in that page', ms(largeAgain), `${(mean(largeAgain) / mean(nativeLarge.times)).toFixed(2)}x`, ''],
  ['of which CPU time, all the browser\'s threads (the machine has ' + os.cpus().length + ' cores)', ms(largeAgainCpu), '', ''],
  ['the browser reading the same list alone, 8 MiB slices', ms(readAlone), '', ''],
  ['of which CPU time, all the browser\'s threads', ms(readAloneCpu), '', ''],
  ['quorvale-convert, 3,001 three-cue lists in 4 folders', ms(nativeMany.times), '', ''],
  ['the page, the same folder (choice to result)', ms(manyTimes), `${(mean(manyTimes) / mean(nativeMany.times)).toFixed(1)}x`, 'at most 1500 ms'],
  ['the page ready to convert, first visit', ms(firstReady), '', ''],
  ['the page ready to convert, next visit', ms(againReady), '', 'within 300 ms'],
];
console.log(`| ${runs} runs each | ms | ratio | target |\n|---|---:|---:|---|`);
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
console.log(`\nquorvale_core.wasm: ${wasm.length} bytes (${zlib.gzipSync(wasm, { level: 9 }).length} gzipped); target under 200 KB`);
console.log(`list: ${fs.statSync(list).size} bytes; the page's .vtt ${same ? 'is' : 'is NOT'} byte for byte quorvale-convert's`);
if (onlyMany) console.log(`the page, each run of the folder: ${manyTimes.map((t) => t.toFixed(0)).join(', ')} ms`);
