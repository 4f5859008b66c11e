// The page's worker: hosts the conversion core, so that the page never freezes, and reads and writes
// the user's files. Small lists are read whole, several at once while the core converts the one
// before; a large list is read a slice at a time (FileReaderSync over File.slice), so it is never
// held whole.
//   In:  core, check (every option: is each right, and do the times go together), convert-files,
//        source and sources (chosen lists the worker asked for), convert-folder, cancel.
//   Out: ready, checked, refused, want (chosen lists by their indexes), files (a batch of results with
//        the progress), progress, done, fatal.
// Every message of a run carries its runId; a run brings its options with it, and converts nothing
// when one of them is refused or they do not go together.
import { Core } from './core.mjs';

let core = null;
let cancelRequested = false;
const reader = new FileReaderSync();

// The page fetches and compiles the core while this worker starts, and hands it over compiled: the
// first message is { type: 'core', module } or { type: 'core', error }.
let coreArrived;
const ready = new Promise((resolve) => (coreArrived = resolve)).then((message) => {
  try {
    if (message.error) throw new Error(message.error);
    core = new Core(message.module);
    postMessage({ type: 'ready', codePages: core.codePages() });
    warmUp();
  } catch (error) {
    postMessage({ type: 'fatal', message: `cannot load the converter: ${error.message}` });
  }
});

// The browser first runs the module from code compiled quickly, and optimises a function only once it
// has run a while and is called again: the conversion of a large list, one call, would run wholly
// unoptimised. A few thousand cues converted once at the start, in both readings, let the browser
// optimise the code every list goes through before the user's first list.
function warmUp() {
  const lines = [];
  for (let i = 0; i < 3000; i++) lines.push(`${i} 00;${String(i % 60).padStart(2, '0')};01;05 00;00;02;10 Caf\u00e9 <i>line</i> ${i}\r\n`);
  const text = lines.join('');
  const utf16 = new Uint8Array(2 + text.length * 2);
  utf16.set([0xff, 0xfe]);
  for (let i = 0; i < text.length; i++) utf16[2 + 2 * i] = text.charCodeAt(i) & 0xff;
  for (const bytes of [new TextEncoder().encode(text), utf16]) core.convert('warm-up.txt', 'warm-up.vtt', bytesReader(bytes));
}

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

// Each read of the file costs a round trip to the browser's file thread (about 4 ms in headless
// Chromium here, on top of 2-3 ms a megabyte), so a large list is read in slices of some megabytes;
// the first is smaller, as the conversion waits for it.
const FIRST_SLICE_BYTES = 2 << 20;
const SLICE_BYTES = 8 << 20;
const SLICES_AHEAD = 2;
// Lists up to this size are read whole, many at once, up to READS_AHEAD of them and READ_AHEAD_LIMIT
// bytes: the round trips of many small files then overlap, where one after the other they took
// longer than the conversions. A list's size is known once it is read; until then it counts as the
// largest list of the run read whole so far (as WHOLE_READ_BYTES before the first is read).
const WHOLE_READ_BYTES = 1 << 20;
const READS_AHEAD = 256;
const READ_AHEAD_LIMIT = 16 << 20;
// However small the lists read so far, an unread one counts as at least this much.
const LEAST_COUNTED_BYTES = 64 << 10;

// A large list, read a slice at a time while the core converts the slices before: the core converts
// what is in hand in steps, and between them the worker takes the slices that the reader (a worker of
// its own, reader.mjs) has read meanwhile. The reads then cost the conversion almost nothing, where
// made as the core asked for them they took a third of its time. A read outside the slices in hand (a
// long line looked at twice) is made there and then.
function readingAhead(file, onRead) {
  const slices = []; // { start, bytes }: the one being converted, and any after it
  let aside = null; // { start, bytes }: read there and then, outside the slices
  const coming = []; // promises of the slices asked for, in order
  let nextStart = 0;
  const askAhead = () => {
    while (coming.length < SLICES_AHEAD && nextStart < file.size) {
      const start = nextStart;
      nextStart = Math.min(file.size, start + (start === 0 ? FIRST_SLICE_BYTES : SLICE_BYTES));
      coming.push(readSlice(file, start, nextStart).then((buffer) => buffer && { start, bytes: new Uint8Array(buffer) }));
    }
  };
  askAhead();
  const source = {
    held: 0,
    read(offset, n) {
      while (slices.length > 1 && offset >= slices[1].start) slices.shift();
      const within = (s) => s && offset >= s.start && offset < s.start + s.bytes.length;
      let slice = slices.find(within) || (within(aside) ? aside : null);
      if (!slice) {
        if (offset >= file.size) return new Uint8Array(0);
        // The browser's error, if any, is thrown here: the core then says "cannot read" in its words.
        aside = { start: offset, bytes: new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + Math.max(n, SLICE_BYTES)))) };
        slice = aside;
      }
      // Never more than asked for: the core has room for n bytes.
      return slice.bytes.subarray(offset - slice.start, Math.min(slice.bytes.length, offset - slice.start + n));
    },
    // Waits for the next slice, and asks for the one after those under way.
    async more() {
      const slice = coming.length > 0 ? await coming.shift() : null;
      askAhead();
      // A slice that could not be read (or a reader that did not start) is read again when the core
      // needs it, and fails there: the rest is converted in one step, read as the core asks for it.
      if (!slice) {
        source.held = Infinity;
        return;
      }
      slices.push(slice);
      const end = slice.start + slice.bytes.length;
      source.held = end >= file.size ? Infinity : end;
      onRead(end);
    },
  };
  return source;
}

// The reader's worker, started for the first large list; a promise of the bytes of each slice asked,
// or of null where it could not be read (the core's own read of it then says why).
let sliceReader = null;
const slicesWaiting = new Map(); // id -> resolve
let lastSliceId = 0;
function readSlice(file, start, end) {
  if (!sliceReader) {
    sliceReader = new Worker(new URL('reader.mjs', import.meta.url), { type: 'module' });
    sliceReader.onmessage = ({ data: { id, buffer } }) => {
      slicesWaiting.get(id)(buffer);
      slicesWaiting.delete(id);
    };
    // A reader that cannot start (its script not loaded) reads nothing: no slice waited for comes,
    // and the next list starts another.
    sliceReader.onerror = (event) => {
      event.preventDefault();
      for (const resolve of slicesWaiting.values()) resolve(null);
      slicesWaiting.clear();
      sliceReader = null;
    };
  }
  const id = ++lastSliceId;
  sliceReader.postMessage({ id, file, start, end });
  return new Promise((resolve) => slicesWaiting.set(id, resolve));
}

function bytesReader(bytes) {
  return (offset, n) => bytes.subarray(offset, offset + n);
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
        const source = readingAhead(opened.file, (at) => reporter.reading(item.path, at, opened.file.size));
        await source.more();
        result = await core.convertReadingAhead(item.path, item.vttPath, source, () => cancelRequested);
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
    if (message.runId === running) cancelRequested = true;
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
