// The page's conversion core alone, under Node: web/core.mjs's Core converts a list held in memory
// (served as the worker serves a small list's bytes), with no browser, no reads through
// FileReaderSync and no screen: the module's time and its glue's (the copies in and the .vtt's pieces). Prints the median and the spread of the conversions' times, and
// checks the .vtt against quorvale-convert's where QUORVALE_CONVERT is set. Asserts nothing.
//   node bench/core.mjs WASM LIST [RUNS]
//   node --cpu-prof bench/core.mjs ...   (a profile of the wasm functions, for Chromium's DevTools)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { Core } from '../web/core.mjs';

const [wasmPath, list, runsText] = process.argv.slice(2);
if (!wasmPath || !list) {
  console.error('usage: node bench/core.mjs WASM LIST [RUNS]');
  process.exit(2);
}
const runs = Number(runsText || 7);
const core = new Core(new WebAssembly.Module(fs.readFileSync(wasmPath)));
const bytes = new Uint8Array(fs.readFileSync(list));
const read = (offset, n) => bytes.subarray(offset, offset + n);

const times = [];
let result = null;
for (let i = 0; i < runs; i++) {
  const start = performance.now();
  result = core.convert('list.txt', 'list.vtt', read);
  times.push(performance.now() - start);
  if (!result.converted) throw new Error(result.failure);
}
const sorted = [...times].sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
console.log(`core: ${runs} conversions, median ${median.toFixed(0)} ms (${sorted.map((t) => t.toFixed(0)).join(' ')})`);

if (process.env.QUORVALE_CONVERT) {
  const vtt = result.vtt.blob ? new Uint8Array(await result.vtt.blob.arrayBuffer()) : result.vtt.bytes;
  const native = spawnSync(process.env.QUORVALE_CONVERT, ['-'], { input: bytes, maxBuffer: 1 << 30 });
  console.log(`the core's .vtt ${Buffer.compare(Buffer.from(vtt), native.stdout) === 0 ? 'is' : 'is NOT'} quorvale-convert's`);
}
