// The page's worker: hosts the conversion core, so that the page never freezes, and reads and writes
// the user's files. Small lists are read whole, several at once while the core converts the one
// before; a large list is read a slice at a time (FileReaderSync over File.slice), so it is never
// held whole, and from 16 MiB its second half is converted at the same time by the part worker
// (part.mjs, see splitList).
//   In:  core, check (every option: is each right, and do the times go together), convert-files,
//        source and sources (chosen lists the worker asked for), convert-folder, cancel.
//   Out: ready, checked, refused, want (chosen lists by their indexes), files (a batch of results with
//        the progress), progress, done, fatal.
// Every message of a run carries its runId; a run brings its options with it, and converts nothing
// when one of them is refused or they do not go together.
import { Core, bytesReader } from './core.mjs';
import { readingAhead } from './reading.mjs';

let core = null;
let cancelRequested = false;
let onCancel = null; // what a wait that Cancel ends does then

// The page fetches and compiles the core while this worker starts, and hands it over compiled: the
// first message is { type: 'core', module } or { type: 'core', error }.
let coreArrived;
const ready = new Promise((resolve) => (coreArrived = resolve)).then((message) => {
  try {
    if (message.error) throw new Error(message.error);
    core = new Core(message.module);
    postMessage({ type: 'ready', codePages: core.codePages() });
    startPartWorker(message.module);
    core.warmUp();
  } catch (error) {
    postMessage({ type: 'fatal', message: `cannot load the converter: ${error.message}` });
  }
});

// The options a run may bring, each as the core takes it ('' for the default).
// The guidelines' option is null (no checks) or their limits by quorvale-convert's option names
// ({ 'max-cps': '17' }); what is wrong with it is said in guidelinesError.
let guidelinesError = '';
const OPTIONS = {
  frameRate: (value) => core.setFrameRate(value),
  timecode: (value) => core.setTimecode(value || 'clock'),
  offset: (value) => core.setOffset(value),
  encoding: (value) => core.setEncoding(value),
  guidelines: (value) => !(guidelinesError = core.setGuidelines(value || null)),
};

// Sets every option of a run; the name of the first one refused, or ''.
function applyOptions(options) {
  for (const [name, apply] of Object.entries(OPTIONS)) {
    if (!apply(options[name] ?? '')) return name;
  }
  return '';
}

// Lists up to this size are read whole, many at once, up to READS_AHEAD of them and READ_AHEAD_LIMIT
// bytes: the round trips of many small files then overlap, where one after the other they took
// longer than the conversions. A list's size is known once it is read; until then it counts as the
// largest list of the run read whole so far (as WHOLE_READ_BYTES before the first is read).
const WHOLE_READ_BYTES = 1 << 20;
const READS_AHEAD = 256;
const READ_AHEAD_LIMIT = 16 << 20;
// However small the lists read so far, an unread one counts as at least this much.
const LEAST_COUNTED_BYTES = 64 << 10;

// A large list is converted by two workers at once: this one converts its first half, the part worker
// (part.mjs) its second, from a line past the middle. The part converts quietly until it has met a few
// cue lines (its join), and says there what state its converter is in; this worker stops at that line,
// and where its own converter is in the same state there, the part's .vtt and reports go on from this
// worker's as they would in one pass: the two are joined. Where anything does not fit (no join, other
// states, a part that failed or has too many warnings, a part worker that broke) this worker goes on
// alone, as it does for any list, and the part is given up.
//   The part starts some 40 to 50 ms after this worker (the hand-over, the list's head and its first
// slice read), in which this worker converts about 4 MiB (both converting at once, and their readers
// reading, share the machine's cores: each converts a good deal slower than one alone). So this worker
// takes PART_HEAD_START more than half, and the two reach the join at about the same time (measured
// on the 60 MB list: the part's result then came 4 to 13 ms after this worker was at the join, where
// from the middle it came 60 to 80 ms after). Lists of at least SPLIT_BYTES are split: the part then
// converts 6 MiB or more; below that, it ends no sooner than this worker alone would.
const PART_HEAD_START = 4 << 20;
const SPLIT_BYTES = 16 << 20;
let partWorker = null;
const partsWaiting = new Map(); // id -> { onJoin, onRead, onResult }
let lastPartId = 0;

// Started once, with the core, where the machine has a second core for it.
function startPartWorker(module) {
  if (!(navigator.hardwareConcurrency >= 2)) return;
  try {
    partWorker = new Worker(new URL('part.mjs', import.meta.url), { type: 'module' });
    partWorker.postMessage({ type: 'core', module });
  } catch {
    partWorker = null; // this worker converts alone, as it does where the part worker fails later
    return;
  }
  partWorker.onmessage = ({ data }) => {
    const part = partsWaiting.get(data.id);
    if (!part) return;
    if (data.join) {
      part.onJoin(data.join);
    } else if (data.read) {
      part.onRead(data.read);
    } else {
      partsWaiting.delete(data.id);
      part.onResult(data.result);
    }
  };
  // A part worker that cannot start, or fails: every list is converted here alone from then on.
  partWorker.onerror = (event) => {
    event.preventDefault();
    partWorker.terminate();
    partWorker = null;
    for (const part of partsWaiting.values()) part.onResult(null);
    partsWaiting.clear();
  };
}

// Hands the second half of a large list to the part worker; what convertReadingAhead takes as its
// split (see there), and end(), once the conversion is over. null where the list is not split.
// source: this worker's reading of the list (it reads no slice ahead past the join once the join is
// known); onRead(bytes): how much the part has read.
function splitList(file, item, source, onRead) {
  if (!partWorker || file.size < SPLIT_BYTES) return null;
  const id = ++lastPartId;
  const fromByte = Math.floor((file.size + PART_HEAD_START) / 2);
  let join = null;
  let lastHeld = 0;
  let partEnded;
  const partResult = new Promise((resolve) => (partEnded = resolve));
  partsWaiting.set(id, {
    onJoin(known) {
      join = known;
      // Where this worker holds bytes past the join, it has converted up to them: it is at the join
      // or past it, and reads on as before.
      if (source.held <= join.byte) source.readUpTo(join.byte);
    },
    onRead: (end) => onRead(end - fromByte),
    onResult: partEnded,
  });
  partWorker.postMessage({ type: 'part', id, file, fromByte, path: item.path, vttPath: item.vttPath, settings: core.settings() });
  const end = () => {
    if (partsWaiting.delete(id)) partWorker?.postMessage({ type: 'cancel', id });
  };
  const alone = () => {
    end();
    source.readOn();
    return null;
  };
  return {
    stopAt(held) {
      if (!join) return NaN;
      // A step that had the join's slice in hand and did not stop may have passed the join (where the
      // join came late): the slices after it are read ahead again.
      if (lastHeld > join.byte) source.readOn();
      lastHeld = held;
      return join.byte;
    },
    async atJoin(state) {
      if (state !== join.state) return alone();
      const part = await untilCancel(partResult);
      if (!part || !part.join || part.join.byte !== join.byte || !core.partFits(part)) return alone();
      partsWaiting.delete(id);
      return part;
    },
    end,
  };
}

// A promise's value, or null as soon as the run is cancelled.
function untilCancel(promise) {
  if (cancelRequested) return Promise.resolve(null);
  return new Promise((resolve) => {
    onCancel = () => resolve(null);
    promise.then(resolve);
  }).finally(() => (onCancel = null));
}

// A reader whose every read fails as the whole read did: the core then says "cannot read" in its
// own words.
function failingReader(error) {
  return () => {
    throw error;
  };
}

// Opens a list and, when it is small, reads it whole: { file, bytes } or { file, readError } or
// { openError }.
async function openList(item) {
  let file;
  try {
    file = item.source instanceof File ? item.source : await item.source.getFile();
  } catch (openError) {
    return { openError };
  }
  if (file.size > WHOLE_READ_BYTES) return { file };
  try {
    return { file, bytes: new Uint8Array(await file.arrayBuffer()) };
  } catch (readError) {
    return { file, readError };
  }
}

// Lists chosen in the page stay there until the worker asks for them: the page reads small ones
// several at a time and hands over their bytes, and hands over a large one as its File. Handing the
// worker thousands of Files at once cost it about half a millisecond each before it could start.
const fromPageWaiting = new Map(); // index -> resolve
let fromPageRun = 0;

// Asks the page for lists by their indexes; a promise of openList's answer for each.
function fromPage(indexes) {
  const answers = indexes.map((index) => new Promise((resolve) => fromPageWaiting.set(index, resolve)));
  postMessage({ type: 'want', runId: fromPageRun, indexes });
  return answers;
}

function answer(index, opened) {
  const resolve = fromPageWaiting.get(index);
  if (!resolve) return;
  fromPageWaiting.delete(index);
  resolve(opened);
}

// One list: its File, or the error reading it gave.
function onSource(message) {
  if (message.runId !== fromPageRun) return;
  const file = message.file || { size: message.size };
  if (message.error) {
    const error = Object.assign(new Error(message.error.message), { name: message.error.name });
    answer(message.index, { file, readError: error });
  } else {
    answer(message.index, { file });
  }
}

// Several small lists read as one: their bytes one after another.
function onSources(message) {
  if (message.runId !== fromPageRun) return;
  let at = 0;
  message.indexes.forEach((index, k) => {
    const size = message.sizes[k];
    answer(index, { file: { size }, bytes: new Uint8Array(message.bytes, at, size) });
    at += size;
  });
}

function folderOf(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash + 1);
}

// A turn of the event loop now and then, so that a Cancel can arrive between two files.
let lastBreath = 0;
async function breathe() {
  if (performance.now() - lastBreath < 50) return;
  await new Promise((resolve) => setTimeout(resolve, 0));
  lastBreath = performance.now();
}

// The lists of one folder as the core plans them: [{ path, vttPath, reason, source }], where source
// is what the list is read from (a File, or a file handle of a folder converted in place). The
// other files are counted in others, or named there where the user chose them one by one.
function planFolder(folder, entries, others) {
  const plan = core.planFolder(entries.map((e) => e.name));
  const planned = new Set(plan.map((p) => p.index));
  entries.forEach((entry, index) => {
    if (planned.has(index)) return;
    if (entry.chosen) others.named.push(folder + entry.name);
    else others.count++;
  });
  return plan.map((p) => ({
    path: folder + entries[p.index].name,
    vttPath: folder + p.vtt,
    vttName: p.vtt,
    reason: p.reason,
    source: entries[p.index].source,
    dir: entries[p.index].dir,
  }));
}

// What a run has to say goes out in batches: a message for each file cost the page about as much
// as the conversion of a small list.
const BATCH_MS = 100;

class Reporter {
  constructor(runId, total) {
    Object.assign(this, { runId, total, done: 0, items: [], sent: performance.now() });
    this.convertMs = 0;
    this.waitMs = 0; // waiting for reads
  }

  progress() {
    return { done: this.done, total: this.total };
  }

  add(item) {
    this.items.push(item);
    if (performance.now() - this.sent >= BATCH_MS) this.flush();
  }

  flush() {
    // The bytes of small .vtt files move to the page, not copied.
    const moved = this.items.filter((i) => i.vtt && i.vtt.bytes).map((i) => i.vtt.bytes.buffer);
    postMessage({ type: 'files', runId: this.runId, items: this.items, progress: this.progress() }, moved);
    this.items = [];
    this.sent = performance.now();
  }

  // Within a large list: how far it has been read.
  reading(path, read, size) {
    if (performance.now() - this.sent < BATCH_MS) return;
    if (this.items.length > 0) this.flush();
    postMessage({ type: 'progress', runId: this.runId, progress: this.progress(), current: { path, read, size } });
    this.sent = performance.now();
  }
}

function resultItem(item, result) {
  return {
    path: item.path,
    vttPath: item.vttPath,
    passedOver: item.reason,
    converted: result.converted,
    cues: result.cues,
    linesPassedOver: result.passedOver,
    warningCount: result.warningCount,
    warnings: result.warnings,
    allWarnings: result.allWarnings,
    garbled: result.garbled,
    failure: result.failure,
    vtt: result.vtt,
  };
}

async function runPlan(runId, plan, others, write) {
  const lists = plan.filter((p) => !p.reason);
  const reporter = new Reporter(runId, lists.length);
  for (const path of others.named) reporter.add({ path, notList: true });
  postMessage({ type: 'progress', runId, progress: reporter.progress() });
  const reads = new Map(); // index in plan -> { opened: promise of openList, counted: its bytes in aheadBytes }
  let nextRead = 0;
  let aheadBytes = 0; // of the lists asked for and not yet converted
  let largest = null; // of the lists of this run read whole so far
  // Reads are asked for in batches: once fewer than half the limits are under way, up to the limits.
  const readAhead = (index) => {
    if (nextRead > index + READS_AHEAD / 2 || aheadBytes > READ_AHEAD_LIMIT / 2) return;
    const counted = Math.max(largest ?? WHOLE_READ_BYTES, LEAST_COUNTED_BYTES); // for each list asked for now
    const fromThePage = [];
    for (; nextRead < plan.length && nextRead <= index + READS_AHEAD && aheadBytes < READ_AHEAD_LIMIT; nextRead++) {
      const item = plan[nextRead];
      if (item.reason) continue;
      aheadBytes += counted;
      if (item.source.remote !== undefined) fromThePage.push(nextRead);
      else reads.set(nextRead, { opened: openList(item), counted });
    }
    if (fromThePage.length === 0) return;
    fromPage(fromThePage.map((i) => plan[i].source.remote)).forEach((opened, k) => reads.set(fromThePage[k], { opened, counted }));
  };
  // A list converted: what it counted ahead is free, and its size counts for the lists asked for after
  // it (a large one as the most a list read whole can take).
  const readDone = (index, opened) => {
    largest = Math.max(largest ?? 0, opened.bytes ? opened.bytes.length : WHOLE_READ_BYTES);
    aheadBytes -= reads.get(index).counted;
    reads.delete(index);
  };
  const stopCancelled = () => {
    reporter.flush();
    postMessage({ type: 'done', runId, cancelled: true, ...reporter.progress(), others: others.count, convertMs: reporter.convertMs });
  };
  for (let index = 0; index < plan.length; index++) {
    const item = plan[index];
    await breathe();
    if (cancelRequested) return stopCancelled();
    if (item.reason) {
      reporter.add(resultItem(item, { converted: false, warnings: [], failure: '' }));
      continue;
    }
    readAhead(index);
    const waitStart = performance.now();
    const opened = await reads.get(index).opened;
    reporter.waitMs += performance.now() - waitStart;
    let result;
    if (opened.openError) {
      result = { converted: false, warnings: [], failure: `cannot open ${item.path}: ${core.describeError(opened.openError)}` };
    } else {
      const start = performance.now();
      if (opened.bytes) {
        result = core.convert(item.path, item.vttPath, bytesReader(opened.bytes));
      } else if (opened.readError) {
        result = core.convert(item.path, item.vttPath, failingReader(opened.readError));
      } else {
        // How far the list has been read: by this worker from the start, and by the part worker.
        let read = 0;
        let partRead = 0;
        const reading = () => reporter.reading(item.path, Math.min(read + partRead, opened.file.size), opened.file.size);
        const source = readingAhead(opened.file, (end) => {
          read = end;
          reading();
        });
        const split = splitList(opened.file, item, source, (bytes) => {
          partRead = bytes;
          reading();
        });
        try {
          await source.more();
          result = await core.convertReadingAhead(item.path, item.vttPath, source, () => cancelRequested, split);
        } finally {
          split?.end();
        }
      }
      reporter.convertMs += performance.now() - start;
      // Cancelled within the list: it is left as it was, as are the lists after it.
      if (result.cancelled) return stopCancelled();
    }
    if (result.converted && write) {
      const failure = await write(item, result.vtt.blob || result.vtt.bytes);
      if (failure) Object.assign(result, { converted: false, failure });
    }
    readDone(index, opened);
    reporter.done++;
    reporter.add(resultItem(item, result));
  }
  reporter.flush();
  postMessage({ type: 'done', runId, cancelled: false, ...reporter.progress(), others: others.count, convertMs: reporter.convertMs, waitMs: reporter.waitMs });
}

// Chosen or dropped files, each with its path in what was chosen ("season1/ep1.txt") and whether the
// user chose it by itself (then a file that is no list is named, not just counted); the page hands
// each over when it is asked for it by its index.
async function convertFiles(runId, files) {
  fromPageRun = runId;
  fromPageWaiting.clear();
  const folders = new Map();
  files.forEach(({ path, chosen }, index) => {
    const folder = folderOf(path);
    if (!folders.has(folder)) folders.set(folder, []);
    folders.get(folder).push({ name: path.slice(folder.length), source: { remote: index }, chosen });
  });
  const plan = [];
  const others = { count: 0, named: [] };
  for (const folder of [...folders.keys()].sort()) plan.push(...planFolder(folder, folders.get(folder), others));
  await runPlan(runId, plan, others, null);
}

// Every folder of the tree, depth first, each with its files: [{ folder, dir, entries }].
async function listTree(dir, folder, out) {
  const files = [];
  const subfolders = [];
  for await (const [name, handle] of dir.entries()) {
    if (handle.kind === 'file') files.push({ name, source: handle, dir });
    else subfolders.push({ name, handle });
  }
  out.push({ folder, entries: files });
  subfolders.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const sub of subfolders) await listTree(sub.handle, `${folder}${sub.name}/`, out);
  return out;
}

// Puts a finished .vtt beside its list. The writable stream replaces the file only when it is
// closed; on any failure it is aborted, and a .vtt that was there stays as it was. A .vtt created
// for this write is removed again when the write fails.
async function writeBeside(item, data) {
  let created = false;
  let handle;
  try {
    try {
      handle = await item.dir.getFileHandle(item.vttName);
    } catch (error) {
      if (error.name !== 'NotFoundError') throw error;
      handle = await item.dir.getFileHandle(item.vttName, { create: true });
      created = true;
    }
  } catch (error) {
    return `cannot create ${item.vttPath}: ${core.describeError(error)}`;
  }
  let stream = null;
  try {
    stream = await handle.createWritable({ keepExistingData: false });
    await stream.write(data);
    await stream.close();
    return '';
  } catch (error) {
    if (stream) await stream.abort().catch(() => {});
    if (created) await item.dir.removeEntry(item.vttName).catch(() => {});
    return `cannot write ${item.vttPath}: ${core.describeError(error)}`;
  }
}

async function convertFolder(runId, dir) {
  let tree;
  try {
    tree = await listTree(dir, `${dir.name ? dir.name + '/' : ''}`, []);
  } catch (error) {
    const failure = `cannot list ${dir.name}: ${core.describeError(error)}`;
    postMessage({ type: 'files', runId, items: [{ path: dir.name, vttPath: '', failure }], progress: { done: 0, total: 0 } });
    postMessage({ type: 'done', runId, cancelled: false, done: 0, total: 0, others: 0 });
    return;
  }
  const plan = [];
  const others = { count: 0, named: [] };
  for (const { folder, entries } of tree) plan.push(...planFolder(folder, entries, others));
  await runPlan(runId, plan, others, writeBeside);
}

let queue = Promise.resolve();
let running = 0; // the runId under way, 0 for none
onmessage = (event) => {
  const message = event.data;
  if (message.type === 'core') {
    coreArrived(message);
    return;
  }
  if (message.type === 'cancel') {
    if (message.runId === running) {
      cancelRequested = true;
      onCancel?.();
    }
    return;
  }
  if (message.type === 'source') {
    onSource(message);
    return;
  }
  if (message.type === 'sources') {
    onSources(message);
    return;
  }
  queue = queue.then(async () => {
    await ready;
    if (!core) return;
    const { runId } = message;
    try {
      if (message.type === 'check') {
        const ok = Object.fromEntries(Object.entries(OPTIONS).map(([name, apply]) => [name, apply(message.options[name] ?? '')]));
        postMessage({ type: 'checked', options: message.options, ok, timeProblem: core.timeSettingsProblem(), guidelinesError });
        return;
      }
      running = runId;
      cancelRequested = false;
      const refused = applyOptions(message.options || {});
      const timeProblem = refused ? '' : core.timeSettingsProblem();
      if (refused || timeProblem) {
        postMessage({ type: 'refused', runId, option: refused, timeProblem });
        postMessage({ type: 'done', runId, cancelled: false, refused: true, done: 0, total: 0, others: 0 });
      } else if (message.type === 'convert-files') {
        await convertFiles(runId, message.files);
      } else if (message.type === 'convert-folder') {
        await convertFolder(runId, message.dir);
      }
    } catch (error) {
      postMessage({ type: 'fatal', runId, message: String(error && error.message) });
      postMessage({ type: 'done', runId, cancelled: false, done: 0, total: 0, others: 0 });
    } finally {
      running = 0;
    }
  });
};
