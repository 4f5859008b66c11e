// The page's worker: hosts the conversion core, so that the page never freezes, and reads and writes
// the user's files. Lists are read a slice at a time (FileReaderSync over File.slice), so no list is
// ever held whole. Messages in: core, frame-rate, encoding, timecode, offset, guidelines, convert-files,
// convert-folder, cancel. Out: ready, frame-rate, encoding, timecode, offset, guidelines, file, progress,
// done, fatal. The replies to frame-rate, timecode and offset carry timeProblem: why the three do not go
// together ('' when they do).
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
  } catch (error) {
    postMessage({ type: 'fatal', message: `cannot load the converter: ${error.message}` });
  }
});

// Each read of the file costs a round trip to the browser's file thread (about 4 ms in headless
// Chromium here, on top of 2-3 ms a megabyte), so the core's small reads are served from slices of
// 16 MiB: a 60 MB list took 360 ms to read in slices of 1 MiB, 200 ms in 4 MiB, 140 ms in 16 MiB.
const READ_AHEAD_BYTES = 16 << 20;

function sliceReader(file) {
  let start = 0;
  let bytes = new Uint8Array(0);
  return (offset, n) => {
    if (offset < start || offset + n > start + bytes.length) {
      if (offset >= file.size) return new Uint8Array(0);
      start = offset;
      bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + Math.max(n, READ_AHEAD_BYTES))));
    }
    return bytes.subarray(offset - start, Math.min(bytes.length, offset - start + n));
  };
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
// is what the list is read from (a File, or a file handle of a folder converted in place).
function planFolder(folder, entries) {
  return core.planFolder(entries.map((e) => e.name)).map((p) => ({
    path: folder + entries[p.index].name,
    vttPath: folder + p.vtt,
    vttName: p.vtt,
    reason: p.reason,
    source: entries[p.index].source,
    dir: entries[p.index].dir,
  }));
}

function convertOne(item, file) {
  const result = core.convert(item.path, item.vttPath, sliceReader(file));
  return result;
}

function report(item, result) {
  const { blob, size, crc } = result.vtt || {};
  postMessage({
    type: 'file',
    path: item.path,
    vttPath: item.vttPath,
    passedOver: item.reason,
    converted: result.converted,
    cues: result.cues,
    linesPassedOver: result.passedOver,
    warningCount: result.warningCount,
    warnings: result.warnings,
    failure: result.failure,
    ms: result.ms, // the conversion's own time, for the benchmark
    vtt: blob ? { blob, size, crc } : null,
  });
}

async function runPlan(plan, write) {
  const total = plan.filter((p) => !p.reason).length;
  let done = 0;
  postMessage({ type: 'progress', done, total });
  for (const item of plan) {
    await breathe();
    if (cancelRequested) {
      postMessage({ type: 'done', cancelled: true, done, total });
      return;
    }
    if (item.reason) {
      report(item, { converted: false, warnings: [], failure: '' });
      continue;
    }
    let result;
    try {
      const file = item.source instanceof File ? item.source : await item.source.getFile();
      const start = performance.now();
      result = convertOne(item, file);
      result.ms = performance.now() - start;
    } catch (error) {
      result = { converted: false, warnings: [], failure: `cannot open ${item.path}: ${core.describeError(error)}` };
    }
    if (result.converted && write) {
      const failure = await write(item, result.vtt.blob);
      if (failure) Object.assign(result, { converted: false, failure });
    }
    report(item, result);
    postMessage({ type: 'progress', done: ++done, total });
  }
  postMessage({ type: 'done', cancelled: false, done, total });
}

// Chosen or dropped files, each with its path in what was chosen ("season1/ep1.txt").
async function convertFiles(files) {
  const folders = new Map();
  for (const { path, file } of files) {
    const folder = folderOf(path);
    if (!folders.has(folder)) folders.set(folder, []);
    folders.get(folder).push({ name: path.slice(folder.length), source: file });
  }
  const plan = [];
  for (const folder of [...folders.keys()].sort()) plan.push(...planFolder(folder, folders.get(folder)));
  await runPlan(plan, null);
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
async function writeBeside(item, blob) {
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
    await stream.write(blob);
    await stream.close();
    return '';
  } catch (error) {
    if (stream) await stream.abort().catch(() => {});
    if (created) await item.dir.removeEntry(item.vttName).catch(() => {});
    return `cannot write ${item.vttPath}: ${core.describeError(error)}`;
  }
}

async function convertFolder(dir) {
  let tree;
  try {
    tree = await listTree(dir, `${dir.name ? dir.name + '/' : ''}`, []);
  } catch (error) {
    postMessage({ type: 'file', path: dir.name, failure: `cannot list ${dir.name}: ${core.describeError(error)}` });
    postMessage({ type: 'done', cancelled: false, done: 0, total: 0 });
    return;
  }
  const plan = [];
  for (const { folder, entries } of tree) plan.push(...planFolder(folder, entries));
  await runPlan(plan, writeBeside);
}

let queue = Promise.resolve();
onmessage = (event) => {
  const message = event.data;
  if (message.type === 'core') {
    coreArrived(message);
    return;
  }
  if (message.type === 'cancel') {
    cancelRequested = true;
    return;
  }
  queue = queue.then(async () => {
    await ready;
    if (!core) return;
    cancelRequested = false;
    try {
      if (message.type === 'frame-rate') {
        const ok = core.setFrameRate(message.value);
        postMessage({ type: 'frame-rate', value: message.value, ok, timeProblem: core.timeSettingsProblem() });
      } else if (message.type === 'timecode') {
        const ok = core.setTimecode(message.value);
        postMessage({ type: 'timecode', value: message.value, ok, timeProblem: core.timeSettingsProblem() });
      } else if (message.type === 'offset') {
        const ok = core.setOffset(message.value);
        postMessage({ type: 'offset', value: message.value, ok, timeProblem: core.timeSettingsProblem() });
      } else if (message.type === 'encoding') {
        postMessage({ type: 'encoding', value: message.value, ok: core.setEncoding(message.value) });
      } else if (message.type === 'guidelines') {
        // value: null (no checks) or { 'max-cps': '17', ... }; error: '' when taken.
        const error = core.setGuidelines(message.value);
        postMessage({ type: 'guidelines', value: message.value, ok: !error, error });
      } else if (message.type === 'convert-files') {
        await convertFiles(message.files);
      } else if (message.type === 'convert-folder') {
        await convertFolder(message.dir);
      }
    } catch (error) {
      postMessage({ type: 'fatal', message: String(error && error.message) });
      postMessage({ type: 'done', cancelled: false, done: 0, total: 0 });
    }
  });
};
