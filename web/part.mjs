// The part worker: converts the second half of a large list for the page's worker (worker.mjs), from a
// line near its middle, while the page's worker converts the first half; the page's worker joins the
// two where they meet (see splitList there).
//   In:  core ({ module }: the core the page's worker was given), part ({ id, file, fromByte, path,
//        vttPath, settings }: a list's part to convert with the options of the run, settings as
//        Core.settings() gives them), cancel ({ id }).
//   Out: { id, join: { byte, line, state } } as soon as the part has met its join, { id, read } (how
//        far its slices reach), and at the end { id, result }: Core.convertPart's result, the bytes of
//        its .vtt moved; result null where the part could not be converted at all.
import { Core } from './core.mjs';
import { readingAhead, startReader } from './reading.mjs';

let core = null;
const cancelled = new Set(); // ids of the parts given up
let queue = Promise.resolve();

onmessage = ({ data }) => {
  if (data.type === 'core') {
    // A failure here reaches the page's worker as an error of this worker: it then converts alone.
    // No warm-up of its own: the compiled module is the page's worker's, whose warm-up has the browser
    // optimise the core's code for both. (A warm-up here too only took the machine's second core while
    // the page's worker warmed up and began the first list: a large list chosen at once in a fresh
    // page took 40 to 100 ms longer than converted by the page's worker alone; without it, as long.)
    core = new Core(data.module);
    // Every list this worker converts is a large one: its reader starts now, not when the first list's
    // head is asked for (the page's worker would be further on by then).
    startReader();
  } else if (data.type === 'cancel') {
    cancelled.add(data.id);
  } else if (data.type === 'part') {
    queue = queue.then(() => convertPart(data));
  }
};

async function convertPart({ id, file, fromByte, path, vttPath, settings }) {
  let result = null;
  try {
    if (!cancelled.has(id) && core.useSettings(settings)) {
      const source = readingAhead(file, (end) => postMessage({ id, read: end }), fromByte);
      await source.more(); // the list's head
      await source.more(); // the first slice of the part
      const join = (known) => postMessage({ id, join: known });
      if (!cancelled.has(id)) result = await core.convertPart(path, vttPath, fromByte, source, () => cancelled.has(id), join);
    }
  } catch {
    // Not converted: the page's worker converts the list alone.
  }
  cancelled.delete(id);
  postMessage({ id, result }, result && result.vtt && result.vtt.bytes ? [result.vtt.bytes.buffer] : []);
}
