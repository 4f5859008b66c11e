// Times convert() of the npm package on each list given, in memory: the conversion only, not reading
// the file or starting Node. Prints one JSON object: { list: { cues: ms, noCues: ms } } (medians).
//   node libraries.mjs RUNS LIST...   (run where 'quorvale' resolves: a project that installed it)
import { readFileSync } from 'node:fs';
import { convert } from 'quorvale';

const [runs, ...lists] = process.argv.slice(2);
const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = {};
for (const list of lists) {
  const data = readFileSync(list);
  await convert(data); // loads and compiles the module, warms the JIT
  const time = async (options) => {
    const times = [];
    for (let i = 0; i < Number(runs); i++) {
      const start = performance.now();
      await convert(data, options);
      times.push(performance.now() - start);
    }
    return median(times);
  };
  results[list] = { cues: await time({}), noCues: await time({ cues: false }) };
}
console.log(JSON.stringify(results));
