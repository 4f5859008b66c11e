// Times convert() of the npm package on each list given, in memory: the conversion only, not reading
// the file or starting Node. Prints one JSON object: { list: { cues: [ms, cpu ms], noCues: [ms, cpu ms] } }
// (medians of the wall time and of the CPU time, user and system).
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
    const cpu = [];
    for (let i = 0; i < Number(runs); i++) {
      const start = performance.now();
      const cpuStart = process.cpuUsage();
      await convert(data, options);
      const used = process.cpuUsage(cpuStart);
      times.push(performance.now() - start);
      cpu.push((used.user + used.system) / 1000);
    }
    return [median(times), median(cpu)];
  };
  results[list] = { cues: await time({}), noCues: await time({ cues: false }) };
}
console.log(JSON.stringify(results));
