// The page: what the user chooses goes to the worker (worker.mjs), what comes back goes on the screen.
// File access and screen only; every rule of the conversion is in the core.
import { warningText, warningWords } from './core.mjs';
import { fitsStoredZip, makeStoredZip } from './zip.mjs';

const $ = (id) => document.getElementById(id);
const ROWS_SHOWN = 200; // rows of the results table at first, and more at each "Show more"
const CUES_LISTED = 2000; // rows of the cue table and marks of the timeline; a long list shows its start
const VIEWED_BYTES = 4 << 20; // of a .vtt or of warnings as text, what the viewer shows
const MIN_MARK_PERCENT = 0.3; // the narrowest mark on the timeline

// The options: each field, the name the worker knows it by, where it is remembered, and how the
// page names it when it must be fixed. The start of the list is the offset that takes it away.
const OPTIONS = [
  { name: 'frameRate', field: 'frame-rate', stored: 'quorvale.frameRate', label: 'the frame rate', time: true },
  { name: 'timecode', field: 'timecode', stored: 'quorvale.timecode', label: 'how times count', time: true },
  { name: 'offset', field: 'start-at', stored: 'quorvale.startAt', label: 'the start of the list', time: true,
    value: (text) => (text ? `-${text}` : '') },
  { name: 'encoding', field: 'encoding', stored: 'quorvale.encoding', label: 'the language of the lists' },
  // Off, or the limits set (an empty field keeps the core's default), as JSON.
  { name: 'guidelines', field: 'guidelines', stored: 'quorvale.guidelines', label: 'the guideline limits',
    text: () => JSON.stringify(guidelinesValue()), value: (text) => JSON.parse(text) },
];
const GUIDELINE_LIMITS = ['max-cps', 'max-chars', 'max-lines', 'min-duration', 'max-duration', 'min-gap'];
let guidelinesError = '';

function guidelinesValue() {
  if (!$('guidelines').checked) return null;
  const limits = {};
  for (const name of GUIDELINE_LIMITS) {
    const value = $(name).value.trim();
    if (value) limits[name] = value;
  }
  return limits;
}

function restoreGuidelines(text) {
  let value = null;
  try {
    value = JSON.parse(text || 'null');
  } catch {
    value = null;
  }
  $('guidelines').checked = Boolean(value);
  for (const name of GUIDELINE_LIMITS) $(name).value = (value && value[name]) || '';
  $('guideline-limits').hidden = !value;
}
const optionState = new Map(OPTIONS.map((o) => [o.name, { ok: true, message: '', left: true }]));
let timeProblem = ''; // why the time options do not go together, as quorvale-convert says it

// Plain names of the code pages the core knows.
const LANGUAGES = {
  'windows-1252': 'Western European',
  'windows-1250': 'Central European (Polish, Czech, Hungarian…)',
  'windows-1251': 'Cyrillic (Russian, Ukrainian, Bulgarian…)',
  'windows-1253': 'Greek',
  'windows-1254': 'Turkish',
  'windows-1255': 'Hebrew',
  'windows-1256': 'Arabic',
  'windows-1257': 'Baltic',
  'windows-1258': 'Vietnamese',
  cp949: 'Korean',
  shift_jis: 'Japanese',
  gbk: 'Chinese, simplified',
  gb18030: 'Chinese, simplified (GB18030)',
  big5: 'Chinese, traditional',
  cp874: 'Thai',
  'koi8-r': 'Russian (KOI8-R)',
  'koi8-u': 'Ukrainian (KOI8-U)',
  'iso-8859-1': 'Western European (ISO)',
  'iso-8859-2': 'Central European (ISO)',
  'iso-8859-5': 'Cyrillic (ISO)',
  'iso-8859-7': 'Greek (ISO)',
  'iso-8859-9': 'Turkish (ISO)',
  'iso-8859-15': 'Western European with € (ISO)',
};

// The worker starts while the page fetches and compiles the core, which it then hands over: neither
// waits for the other, and the compiled module comes from the browser's cache on later visits.
const worker = new Worker('worker.mjs', { type: 'module' });
WebAssembly.compileStreaming(fetch('quorvale_core.wasm')).then(
  (module) => worker.postMessage({ type: 'core', module }),
  (error) => worker.postMessage({ type: 'core', error: String(error && error.message) }),
);
let coreReady = false;
let runCount = 0;
let run = null; // the conversion under way, or the last one

// The service worker keeps the page's files for offline use. It is registered once the core is
// ready, so that filling its cache does not compete with the first visit's own loading.
function registerServiceWorker() {
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}

function setStatus(text) {
  $('status').textContent = text;
}

// Counts as quorvale-convert writes them (no thousands separator: the summary is its line).
function plural(n, word, words = `${word}s`) {
  return `${n} ${n === 1 ? word : words}`;
}

function megabytes(bytes) {
  return `${(bytes / 1e6).toFixed(bytes < 10e6 ? 1 : 0)} MB`;
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(text, className, onClick) {
  const b = element('button', className ? `button ${className}` : 'button', text);
  b.type = 'button';
  b.addEventListener('click', onClick);
  return b;
}

// --- options -----------------------------------------------------------------------------------

function remember(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage may be off: the option then lasts as long as the page.
  }
}

function recalled(key) {
  try {
    return localStorage.getItem(key) || '';
  } catch {
    return '';
  }
}

const optionOf = (name) => OPTIONS.find((o) => o.name === name);
const textOf = (option) => (option.text ? option.text() : $(option.field).value.trim());
const valueOf = (option) => (option.value ? option.value(textOf(option)) : textOf(option));

function currentOptions() {
  return Object.fromEntries(OPTIONS.map((o) => [o.name, valueOf(o)]));
}

// Every change of a field is checked by the core at once, all options together (the times' must go
// together too); until the answer comes a run started meanwhile brings the values with it, and the
// worker refuses them if need be.
function checkOptions() {
  worker.postMessage({ type: 'check', options: currentOptions() });
}

function wrongWords(option, text) {
  switch (option.name) {
    case 'frameRate':
      return `The frame rate must be a number above 0, such as 25 or 29.97, not '${text}'. Correct it, or empty the field to time frames as the list is written.`;
    case 'offset':
      return `The start must be a time such as 10:00:00:00 (or 10:00:00.000), not '${text}'. Empty the field for lists that count from the start of the video.`;
    case 'encoding':
      return `This browser cannot read the code page ${text}: choose another language.`;
    case 'guidelines': {
      // The core names a limit by its option (--max-cps); the page by its label.
      const words = guidelinesError.replace(/^--([a-z-]+)/, (option, name) => `“${$(name) ? document.querySelector(`label[for="${name}"]`).textContent : option}”`);
      return `A guideline limit is wrong: ${words}${words.endsWith('.') ? '' : '.'}`;
    }
    default:
      return `'${text}' cannot be chosen here.`;
  }
}

let convertAgainWhenChecked = false;

// The user has changed a field (and left it, or not yet).
function changed(option, left = true) {
  const state = optionState.get(option.name);
  // Remembered once the user leaves the field with a right value, not each value typed on the way.
  if (left) state.changed = true;
  state.left = left;
  checkOptions();
}

function onChecked(message) {
  const now = currentOptions();
  if (OPTIONS.some((o) => JSON.stringify(message.options[o.name]) !== JSON.stringify(now[o.name]))) return; // a field has changed since
  guidelinesError = message.guidelinesError || '';
  for (const option of OPTIONS) {
    const state = optionState.get(option.name);
    state.ok = Boolean(message.ok[option.name]);
    state.message = state.ok ? '' : wrongWords(option, textOf(option));
    // Remembered once the user has changed it and it is right.
    if (state.ok && state.changed) {
      remember(option.stored, textOf(option));
      state.changed = false;
    }
    showOptionError(option);
  }
  timeProblem = OPTIONS.every((o) => optionState.get(o.name).ok) ? message.timeProblem || '' : '';
  showTimeProblem();
  updateOptionsSummary();
  updateChoosers();
  if (convertAgainWhenChecked) {
    convertAgainWhenChecked = false;
    if (!wrongOption()) convertAgain();
  }
}

// A wrong value is said once the user has left the field (or pressed Enter), not at each key while
// "29.97" is typed; the choosers wait for it either way.
function showOptionError(option) {
  const state = optionState.get(option.name);
  const field = $(option.field);
  const error = $(`${option.field}-error`);
  if (!error) return;
  const focused = option.name === 'guidelines' ? $('guideline-limits').contains(document.activeElement) : document.activeElement === field;
  const shown = !state.ok && (state.left || !focused);
  error.textContent = shown ? state.message : '';
  error.hidden = !shown;
  if (shown) field.setAttribute('aria-invalid', 'true');
  else field.removeAttribute('aria-invalid');
}

function showTimeProblem() {
  const typing = OPTIONS.some((o) => o.time && !optionState.get(o.name).left && document.activeElement === $(o.field));
  const shown = Boolean(timeProblem) && !typing;
  $('times-error').textContent = shown ? `These times do not go together: ${timeProblem}.` : '';
  $('times-error').hidden = !shown;
}

// What is set, beside the folded options' title.
function updateOptionsSummary() {
  const rate = textOf(optionOf('frameRate'));
  const start = textOf(optionOf('offset'));
  const encoding = $('encoding').value;
  const parts = [rate ? `${rate} frames a second` : 'frames as written'];
  if ($('timecode').value === 'smpte') parts.push('SMPTE timecode');
  if (start) parts.push(`starting at ${start}`);
  if ($('guidelines').checked) parts.push('guidelines checked');
  parts.push(LANGUAGES[encoding || 'windows-1252'] || encoding);
  $('options-summary').textContent = `(${parts.join(', ')})`;
}

// The first option that must be fixed before anything converts, or null.
function wrongOption() {
  const wrong = OPTIONS.find((o) => !optionState.get(o.name).ok);
  if (wrong) return { ...wrong, message: optionState.get(wrong.name).message, errorId: `${wrong.field}-error` };
  if (timeProblem) return { label: 'the times', field: 'frame-rate', message: `${timeProblem}.`, errorId: 'times-error' };
  return null;
}

// The code pages the core knows, once it is ready; the one used last is chosen again.
function fillCodePages(names) {
  const select = $('encoding');
  for (const name of names) {
    if (name === 'windows-1252') continue; // the default, first
    select.append(new Option(LANGUAGES[name] ? `${LANGUAGES[name]} (${name})` : name, name));
  }
  const stored = recalled(optionOf('encoding').stored);
  if (names.includes(stored)) select.value = stored;
  select.addEventListener('change', () => changed(optionOf('encoding')));
  checkOptions();
  updateOptionsSummary();
}

function loadOptions() {
  const guidelines = optionOf('guidelines');
  restoreGuidelines(recalled(guidelines.stored));
  $('guidelines').addEventListener('change', () => {
    $('guideline-limits').hidden = !$('guidelines').checked;
    changed(guidelines);
  });
  for (const name of GUIDELINE_LIMITS) {
    $(name).addEventListener('input', () => changed(guidelines, false));
    $(name).addEventListener('change', () => changed(guidelines, true));
  }
  for (const option of OPTIONS) {
    if (option.name === 'encoding' || option.name === 'guidelines') continue; // the code pages come with the core
    const field = $(option.field);
    const stored = recalled(option.stored);
    if (field.tagName === 'SELECT') {
      if ([...field.options].some((o) => o.value === stored)) field.value = stored;
      field.addEventListener('change', () => changed(option));
      continue;
    }
    field.value = stored;
    field.addEventListener('input', () => changed(option, false));
    field.addEventListener('change', () => changed(option, true));
  }
  // On a wide screen the options are open; on a phone the choosers come first and the options fold.
  // Opened or folded by the user, they stay so on the next visit.
  const open = recalled('quorvale.optionsOpen');
  $('options').open = open ? open === 'true' : window.matchMedia('(min-width: 40rem)').matches;
  // (Setting open fires a toggle too: only the user's own, a click or a key on the summary, counts.)
  let byUser = false;
  $('options').querySelector('summary').addEventListener('click', () => (byUser = true));
  $('options').addEventListener('toggle', () => {
    if (byUser) remember('quorvale.optionsOpen', String($('options').open));
    byUser = false;
  });
  updateOptionsSummary();
}

function openOptionsAt(fieldId) {
  $('options').open = true;
  $(fieldId).focus();
}

// --- choosing --------------------------------------------------------------------------------------

const CHOOSERS = ['choose-files', 'choose-folder', 'convert-in-place'];

// The choosers work when the core is ready, no run is under way and every option is right; else the
// page says why not.
function updateChoosers() {
  const busy = Boolean(run && run.running);
  const wrong = wrongOption();
  const said = wrong && !$(wrong.errorId).hidden;
  const off = !coreReady || busy || Boolean(wrong) || document.body.dataset.openedAsFile === 'true';
  for (const id of CHOOSERS) $(id).disabled = off;
  $('drop-zone').classList.toggle('disabled', off);
  const blocked = $('blocked');
  if (said && !busy) {
    blocked.replaceChildren(`Nothing converts until ${wrong.label} under Options ${wrong.label === 'the times' ? 'are' : 'is'} fixed: ${wrong.message} `);
    blocked.append(button(`Fix ${wrong.label}`, 'secondary', () => openOptionsAt(wrong.field)));
    blocked.hidden = false;
  } else {
    blocked.hidden = true;
  }
}

// Why a run may not start now, or ''.
function whyNot() {
  if (!coreReady) return 'The converter is still loading: choose again in a moment.';
  if (run && run.running) return 'A conversion is under way: wait for it to end, or cancel it, before choosing again.';
  const wrong = wrongOption();
  if (wrong) return `Nothing was converted: fix ${wrong.label} under Options first.`;
  return '';
}

function clearRun() {
  if (!run) return;
  for (const url of run.urls) URL.revokeObjectURL(url);
  run = null;
}

function startRun(inPlace) {
  clearRun();
  closePreview();
  run = {
    id: ++runCount,
    inPlace,
    running: true,
    rows: [],
    rendered: 0, // rows of `rows` looked at by the table (shown or filtered out)
    shown: 0, // rows in the table
    limit: ROWS_SHOWN,
    urls: [],
    converted: 0,
    cues: 0,
    passedOver: 0,
    failures: 0,
    warnings: 0,
    attention: 0,
    others: 0,
    renderQueued: false,
  };
  $('file-list').replaceChildren();
  $('results-table').hidden = true;
  $('show-more').hidden = true;
  $('summary').textContent = '';
  $('headline').hidden = true;
  $('others').hidden = true;
  $('download-all').hidden = true;
  $('download-all').removeAttribute('href');
  $('download-all-note').hidden = true;
  $('only-problems-label').hidden = true;
  $('only-problems').checked = false;
  $('progress').removeAttribute('value');
  $('progress-count').textContent = '';
  $('progress-label').textContent = inPlace ? 'Converting the folder in place…' : 'Converting…';
  $('progress-area').hidden = false;
  $('cancel').disabled = false;
  setStatus('Converting…');
  updateChoosers();
  document.body.dataset.runStarted = String(performance.now());
  return run.id;
}

function convertFiles(files) {
  if (files.length === 0) return;
  const why = whyNot();
  if (why) {
    setStatus(why);
    return;
  }
  const runId = startRun(false);
  run.again = () => convertFiles(files);
  run.files = files.map((f) => f.file);
  // No chosen file's size is looked at: the first look asks the browser, about a quarter of a
  // millisecond a file, as long as reading a small one. The worker learns each size from the read.
  const entries = files.map(({ path, chosen }) => ({ path, chosen: Boolean(chosen) }));
  worker.postMessage({ type: 'convert-files', runId, options: currentOptions(), files: entries });
}

// Lists up to this size are read here and handed to the worker as bytes; a larger list goes as its
// File, which the worker reads a slice at a time. The reads of a request run many at once, as the
// browser's cost for each file is mostly waiting, and what they read goes over in messages of a few
// MiB: however large the lists asked for turn out to be (their sizes are not known before they are
// read), this page holds at most READS_AT_ONCE lists and a message's bytes. (All of a request's reads
// at once, or handed over in one message, made no difference in bench/web.mjs.)
const HANDED_AS_BYTES = 1 << 20;
const READS_AT_ONCE = 64;
const MESSAGE_BYTES = 8 << 20;

async function onWant(message) {
  const { runId, indexes } = message;
  const files = run.files;
  let next = 0;
  let read = [];
  let readBytes = 0;
  const send = () => {
    handOver(runId, files, read);
    read = [];
    readBytes = 0;
  };
  const reading = async () => {
    while (next < indexes.length) {
      const index = indexes[next++];
      const list = { index, ...(await readList(files[index])) };
      read.push(list);
      readBytes += list.bytes ? list.bytes.length : 0;
      if (readBytes >= MESSAGE_BYTES) send();
    }
  };
  await Promise.all(Array.from({ length: Math.min(READS_AT_ONCE, indexes.length) }, reading));
  if (read.length > 0) send();
}

// Lists read (see readList), to the worker: the small ones' bytes one after another in one message.
function handOver(runId, files, read) {
  const small = [];
  for (const { index, bytes, error } of read) {
    if (error) {
      worker.postMessage({ type: 'source', runId, index, size: 0, error: { name: error.name, message: error.message } });
    } else if (!bytes) {
      worker.postMessage({ type: 'source', runId, index, size: files[index].size, file: files[index] });
    } else {
      small.push({ index, bytes });
    }
  }
  if (small.length === 0) return;
  const bytes = joined(small.map((s) => s.bytes));
  const sizes = small.map((s) => s.bytes.length);
  worker.postMessage({ type: 'sources', runId, indexes: small.map((s) => s.index), sizes, bytes: bytes.buffer }, [bytes.buffer]);
}

// A list's bytes, read until it ends or passes HANDED_AS_BYTES: { bytes }, or {} for a larger list, or
// { error }. Where the reading stream fails, a read of the whole file tells why: the stream's error
// only says that it failed.
async function readList(file) {
  try {
    return await readSmall(file);
  } catch {
    try {
      // A large one goes to the worker, whose read says why it fails.
      if (file.size > HANDED_AS_BYTES) return {};
      const bytes = new Uint8Array(await file.arrayBuffer());
      return bytes.length > HANDED_AS_BYTES ? {} : { bytes };
    } catch (error) {
      return { error };
    }
  }
}

// Reads a list through its stream until it ends or passes HANDED_AS_BYTES (a slice of the file would
// look at its size first).
async function readSmall(file) {
  const reader = file.stream().getReader();
  const chunks = [];
  let size = 0;
  for (let part = await reader.read(); !part.done; part = await reader.read()) {
    size += part.value.length;
    if (size > HANDED_AS_BYTES) {
      reader.cancel().catch(() => {});
      return {};
    }
    chunks.push(part.value);
  }
  return { bytes: joined(chunks) };
}

function joined(parts) {
  const all = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

$('choose-files').addEventListener('change', (event) => {
  convertFiles([...event.target.files].map((file) => ({ path: file.name, file, chosen: true })));
  event.target.value = '';
});

$('choose-folder').addEventListener('change', (event) => {
  convertFiles([...event.target.files].map((file) => ({ path: file.webkitRelativePath || file.name, file })));
  event.target.value = '';
});

// Files of a dropped folder come through its entries, which the browser reads in batches.
function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

async function filesOfEntry(entry, out, chosen) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ path: entry.fullPath.replace(/^\//, ''), file, chosen });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (let batch = await readEntries(reader); batch.length > 0; batch = await readEntries(reader)) {
      for (const child of batch) await filesOfEntry(child, out, false);
    }
  }
  return out;
}

const dropZone = $('drop-zone');
dropZone.addEventListener('dragover', (event) => {
  event.preventDefault();
  dropZone.classList.add('dragging');
});
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('dragging'));
dropZone.addEventListener('drop', async (event) => {
  event.preventDefault();
  dropZone.classList.remove('dragging');
  const why = whyNot();
  if (why) {
    setStatus(why);
    return;
  }
  const items = [...(event.dataTransfer.items || [])];
  const entries = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  let files = [];
  if (entries.length > 0) {
    for (const entry of entries) await filesOfEntry(entry, files, true);
  } else {
    files = [...event.dataTransfer.files].map((file) => ({ path: file.name, file, chosen: true }));
  }
  convertFiles(files);
});

function convertFolder(dir) {
  const why = whyNot();
  if (why) {
    setStatus(why);
    return;
  }
  const runId = startRun(true);
  run.again = () => convertFolder(dir);
  worker.postMessage({ type: 'convert-folder', runId, options: currentOptions(), dir });
}

// The last run again, with the options as they are now.
function convertAgain() {
  if (run && !run.running && run.again) run.again();
}

if (typeof window.showDirectoryPicker === 'function') {
  $('convert-in-place').hidden = false;
  $('in-place-note').textContent =
    'In place: every .vtt is written beside its list in the folder you choose, as the desktop program does.';
  $('convert-in-place').addEventListener('click', async () => {
    let dir;
    try {
      dir = await window.showDirectoryPicker({ id: 'quorvale', mode: 'readwrite' });
    } catch {
      return; // cancelled
    }
    convertFolder(dir);
  });
} else {
  $('in-place-note').textContent =
    'This browser cannot write into your folders: it offers each .vtt as a download instead.';
}

$('cancel').addEventListener('click', () => {
  if (!run || !run.running) return;
  worker.postMessage({ type: 'cancel', runId: run.id });
  $('cancel').disabled = true;
  // Small lists stop after the one being converted, a large one within itself (left as it was).
  setStatus('Stopping…');
});

// --- results -----------------------------------------------------------------------------------------

// What became of a list, in a word the table shows and a class for its colour.
function kindOf(item) {
  if (item.notList) return 'not-list';
  if (item.passedOver) return 'passed-over';
  if (item.failure) return 'failed';
  if (item.converted && item.cues === 0) return 'empty';
  if (item.converted && item.warningCount > 0) return 'warned';
  return 'converted';
}

function onFiles(message) {
  for (const item of message.items) {
    const row = { ...item, kind: kindOf(item), index: run.rows.length };
    run.rows.push(row);
    if (item.converted) {
      run.converted++;
      run.cues += item.cues;
      run.passedOver += item.linesPassedOver;
    }
    if (item.failure) run.failures++;
    run.warnings += item.warningCount || 0;
    if (needsALook(row)) run.attention++;
  }
  onProgress(message);
  queueRender();
}

function needsALook(row) {
  return row.kind !== 'converted' || Boolean(row.garbled);
}

function onProgress(message) {
  if (!run.firstProgress) run.firstProgress = performance.now();
  const p = message.progress;
  if (!p) return;
  // By lists, and the part read of a large one (the sizes of the others are known only once each is
  // read).
  const current = message.current ? message.current.read / Math.max(1, message.current.size) : 0;
  $('progress').max = Math.max(1, p.total);
  $('progress').value = p.done + Math.min(1, current);
  let text = `${p.done.toLocaleString('en')} of ${plural(p.total, 'list')}`;
  if (message.current) text += ` (${message.current.path}: ${megabytes(message.current.read)} of ${megabytes(message.current.size)} read)`;
  $('progress-count').textContent = text;
}

// The table follows the rows once a frame, however fast they come.
function queueRender() {
  if (run.renderQueued) return;
  run.renderQueued = true;
  requestAnimationFrame(() => render(run));
}

function render(of) {
  if (of !== run) return;
  run.renderQueued = false;
  const onlyProblems = $('only-problems').checked;
  const body = $('file-list');
  const rows = [];
  for (; run.rendered < run.rows.length && run.shown < run.limit; run.rendered++) {
    const row = run.rows[run.rendered];
    if (onlyProblems && !needsALook(row)) continue;
    rows.push(rowElement(row));
    run.shown++;
  }
  body.append(...rows);
  $('results-table').hidden = run.shown === 0;
  const left = run.rows.slice(run.rendered).filter((r) => !onlyProblems || needsALook(r)).length;
  $('show-more').hidden = left === 0;
  $('show-more').textContent = `Show ${Math.min(left, ROWS_SHOWN)} more (${left.toLocaleString('en')} not shown)`;
}

function rerender() {
  run.rendered = 0;
  run.shown = 0;
  run.limit = ROWS_SHOWN;
  $('file-list').replaceChildren();
  render(run);
}

$('show-more').addEventListener('click', () => {
  run.limit += ROWS_SHOWN;
  render(run);
});
$('only-problems').addEventListener('change', rerender);

// A small .vtt comes as bytes, and becomes a Blob only when it is shown or downloaded.
function blobOf(row) {
  if (!row.vtt.blob) {
    row.vtt.blob = new Blob([row.vtt.bytes], { type: 'text/vtt' });
    row.vtt.bytes = null;
  }
  return row.vtt.blob;
}

function urlOf(row) {
  if (!row.url) {
    row.url = URL.createObjectURL(blobOf(row));
    run.urls.push(row.url);
  }
  return row.url;
}

// A link whose URL is made when the user comes to it: a pointer on it, the keyboard's focus, or a
// click, which the browser follows with the URL set then. A Blob and its URL for every row shown cost
// the page about 0.7 ms a row, the most of its time for a table of small lists.
function giveUrlOnUse(link, url) {
  link.tabIndex = 0; // focusable, and a link, before it has its URL
  link.setAttribute('role', 'link');
  const give = () => {
    if (!link.hasAttribute('href')) {
      const made = url();
      if (made) link.href = made;
    }
  };
  for (const type of ['pointerdown', 'focus', 'click']) link.addEventListener(type, give);
}

// The .zip of a run's .vtt files, made when it is asked for; where they make no .zip, the note says
// so in place of the link.
const zipEntries = (of) => of.rows.filter((r) => r.vtt).map((r) => ({ name: r.vttPath, ...r.vtt }));

giveUrlOnUse($('download-all'), () => {
  if (!run.zipUrl) {
    const zip = makeStoredZip(zipEntries(run));
    if (!zip) return '';
    run.zipUrl = URL.createObjectURL(zip);
    run.urls.push(run.zipUrl);
  }
  return run.zipUrl;
});

const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

// A row of the table: the list, its .vtt, its cues, what became of it in plain words, and what can
// be done with the result.
function rowElement(row) {
  const tr = element('tr', row.kind);
  tr.dataset.kind = row.kind;
  const name = element('th', 'path', row.path);
  name.scope = 'row';
  tr.append(name);
  tr.append(element('td', 'path', row.vtt ? row.vttPath : ''));
  tr.append(element('td', 'number', row.converted ? row.cues.toLocaleString('en') : ''));
  const status = element('td', 'result');
  tr.append(status);
  const actions = element('td', 'actions');
  tr.append(actions);

  const say = (text, className) => status.append(element('p', className, text));
  switch (row.kind) {
    case 'not-list':
      say('Not converted', 'word');
      say(`${row.path} is not a subtitle list: only .txt files are converted.`, 'passed-over');
      break;
    case 'passed-over':
      say('Not converted', 'word');
      say(`passed over ${row.path}: ${row.passedOver}`, 'passed-over');
      break;
    case 'failed':
      say('Failed', 'word');
      say(row.failure, 'failure');
      break;
    case 'empty':
      say('Nothing converted', 'word');
      say('No cues found: is this a subtitle list?', 'note');
      break;
    case 'warned':
      say(`Converted, with ${plural(row.warningCount, 'warning')}`, 'word');
      break;
    default:
      say('Converted', 'word');
  }
  if (row.converted && row.linesPassedOver) say(`${plural(row.linesPassedOver, 'line')} before the first cue passed over`, 'note');
  if (row.warningCount > 0) {
    const show = button(`Show the ${plural(row.warningCount, 'warning')}`, 'secondary small show-warnings', () => showWarnings(row));
    show.setAttribute('aria-label', `Show the ${plural(row.warningCount, 'warning')} of ${row.path}`);
    status.append(show);
  }
  const start = (row.warnings || []).find((w) => w.programmeStart);
  if (start && !textOf(optionOf('offset'))) {
    const hint = element('p', 'hint');
    hint.append(`The times seem to count from a programme start of ${start.programmeStart}, not from the start of the video. `);
    const take = button(`Start the list at ${start.programmeStart} and convert again`, 'secondary small', () => {
      $('start-at').value = start.programmeStart;
      convertAgainWhenChecked = true;
      changed(optionOf('offset'));
    });
    take.classList.add('take-start');
    hint.append(take);
    status.append(hint);
  }
  if (row.garbled) {
    const hint = element('p', 'hint');
    hint.append(`Some lines look garbled, such as “${row.garbled.slice(0, 60)}”: this list may be in the code page of another language. Try `);
    hint.append(button('another language', 'link', () => openOptionsAt('encoding')), ' under Options, then convert again.');
    status.append(hint);
  }

  if (row.vtt) {
    const link = element('a', 'button small', 'Download');
    giveUrlOnUse(link, () => urlOf(row));
    link.download = baseName(row.vttPath);
    link.setAttribute('aria-label', `Download ${row.vttPath}`);
    const view = button('View', 'secondary small view', () => showVtt(row));
    view.setAttribute('aria-label', `View the text of ${row.vttPath}`);
    const preview = button('Preview', 'secondary small preview', () => showPreview(row));
    preview.setAttribute('aria-label', `Preview ${row.vttPath}`);
    actions.append(link, ' ', view, ' ', preview);
  }
  return tr;
}

function onDone(message) {
  run.running = false;
  run.others = message.others || 0;
  $('progress-area').hidden = true;
  document.body.dataset.convertTime = String(message.convertMs || 0);
  document.body.dataset.readWait = String(message.waitMs || 0);
  if (message.refused) {
    const option = run.refused;
    setStatus(`Nothing was converted: fix ${option ? option.label : 'the options'} under Options first.`);
  } else {
    const done = message.done;
    let summary = `${plural(run.converted, 'file')} converted, ${plural(run.cues, 'cue')} written, ` +
      `${plural(run.passedOver, 'line')} passed over, ${plural(run.failures, 'failure')}`;
    if (run.warnings > 0) summary += `, ${plural(run.warnings, 'warning')}`;
    $('summary').textContent = summary;
    if (message.cancelled) {
      const left = message.total - done;
      setStatus(run.inPlace
        ? `Cancelled: ${plural(done, 'list')} converted, the other ${plural(left, 'list')} and their .vtt files left as they were.`
        : `Cancelled: ${plural(done, 'list')} converted, ${plural(left, 'list')} not converted.`);
    } else {
      setStatus('Done.');
    }
    const headline = $('headline');
    if (run.rows.length > 0) {
      headline.textContent = run.attention === 0
        ? `Every list converted without a warning.`
        : `${plural(run.attention, 'list needs', 'lists need')} a look: see the Result column.`;
      headline.hidden = false;
    }
    if (run.attention > 0 && run.rows.length > ROWS_SHOWN / 4) $('only-problems-label').hidden = false;
    if (run.others > 0) {
      $('others').textContent = `${plural(run.others, 'other file')} in the chosen folders (not .txt) left alone.`;
      $('others').hidden = false;
    }
    // Whether they make a .zip is known now; the .zip itself is made when its link is used.
    const results = zipEntries(run);
    if (results.length > 0 && !fitsStoredZip(results)) $('download-all-note').hidden = false;
    else $('download-all').hidden = results.length === 0;
  }
  updateChoosers();
  // For the benchmark: how long the run took, from the choice to the last file on the screen.
  const started = Number(document.body.dataset.runStarted);
  const of = run;
  requestAnimationFrame(() => {
    if (of !== run) return;
    render(run);
    document.body.dataset.runTime = String(performance.now() - started);
    document.body.dataset.startTime = String(of.firstProgress - started);
    document.body.dataset.state = 'done';
  });
}

// --- the viewer: a .vtt's text, or a list's warnings ---------------------------------------------------

let copyText = () => Promise.resolve('');

async function blobStart(blob) {
  const text = await blob.slice(0, VIEWED_BYTES).text();
  return { text, whole: blob.size <= VIEWED_BYTES };
}

function openViewer(title, note, body, download, textOf) {
  $('viewer-title').textContent = title;
  $('viewer-note').textContent = note;
  $('viewer-note').hidden = !note;
  $('viewer-body').replaceChildren(body);
  $('viewer-copied').textContent = '';
  const link = $('viewer-download');
  link.hidden = !download;
  if (download) {
    link.href = download.url;
    link.download = download.name;
    link.textContent = `Download ${download.name}`;
  }
  copyText = textOf;
  $('viewer').showModal();
  $('viewer-body').scrollTop = 0;
}

async function showVtt(row) {
  const { text, whole } = await blobStart(blobOf(row));
  const pre = element('pre', 'vtt-text', text);
  const note = whole ? '' : `The first ${megabytes(VIEWED_BYTES)} of ${megabytes(row.vtt.size)}: download the file for all of it.`;
  openViewer(row.vttPath, note, pre, { url: urlOf(row), name: baseName(row.vttPath) }, async () => text);
}

async function showWarnings(row) {
  const title = `${plural(row.warningCount, 'warning')} in ${row.path}`;
  if (row.allWarnings) {
    // More than the page keeps with their lines: all of them, as text.
    if (!row.warningsUrl) {
      row.warningsUrl = URL.createObjectURL(row.allWarnings);
      run.urls.push(row.warningsUrl);
    }
    const { text, whole } = await blobStart(row.allWarnings);
    const note = whole ? 'Each warning with the line it is about.' : `The first ${megabytes(VIEWED_BYTES)} of them: download them for all.`;
    openViewer(title, note, element('pre', 'warnings-text', text),
      { url: row.warningsUrl, name: `${baseName(row.path)}-warnings.txt` }, async () => text);
    return;
  }
  const list = element('ol', 'warnings');
  for (const w of row.warnings) {
    // The words as quorvale-convert says them, and under them the line they are about.
    const item = element('li');
    item.append(element('span', 'words', warningWords(row.path, w)), element('code', 'source-line', w.text));
    list.append(item);
  }
  const text = row.warnings.map((w) => warningText(row.path, w)).join('');
  openViewer(title, 'Each warning with the line it is about.', list, null, async () => text);
}

$('viewer-close').addEventListener('click', () => $('viewer').close());
$('viewer-copy').addEventListener('click', async () => {
  const text = await copyText();
  try {
    await navigator.clipboard.writeText(text);
    $('viewer-copied').textContent = 'Copied.';
  } catch {
    // Without the clipboard (a page not served over https, or the permission refused) the text is
    // selected, for the keyboard's copy.
    const selection = window.getSelection();
    selection.selectAllChildren($('viewer-body'));
    $('viewer-copied').textContent = 'Selected: press Ctrl+C (⌘C) to copy.';
  }
});

// --- preview -----------------------------------------------------------------------------------------

let videoUrl = '';
let drawing = 0; // the preview being drawn: a newer one stops an older one

function formatTime(seconds) {
  const ms = Math.round(seconds * 1000);
  const h = Math.floor(ms / 3600000);
  const m = Math.floor(ms / 60000) % 60;
  const s = Math.floor(ms / 1000) % 60;
  const pad = (n, w) => String(n).padStart(w, '0');
  return `${pad(h, 2)}:${pad(m, 2)}:${pad(s, 2)}.${pad(ms % 1000, 3)}`;
}

// The preview of a run's file goes with its run: a new run takes it off the screen.
function closePreview() {
  drawing++;
  const video = $('video');
  for (const old of video.querySelectorAll('track')) old.remove();
  $('timeline').replaceChildren();
  $('cue-table').tBodies[0].replaceChildren();
  $('preview').hidden = true;
  delete $('preview').dataset.cues;
  $('preview-status').textContent = '';
  $('cues-note').hidden = true;
}

function showPreview(row) {
  closePreview();
  const draw = drawing;
  const section = $('preview');
  section.hidden = false;
  $('preview-title').textContent = `Preview of ${row.vttPath}`;
  $('preview-status').textContent = `Reading the ${plural(row.cues, 'cue')} of ${row.vttPath}…`;
  const video = $('video');
  const track = document.createElement('track');
  track.kind = 'subtitles';
  track.label = row.vttPath;
  track.srclang = 'und';
  track.src = urlOf(row);
  track.default = true;
  track.addEventListener('load', () => {
    if (draw === drawing) drawCues(track.track, row.warnings || [], draw);
  });
  video.append(track);
  track.track.mode = 'showing';
  section.focus();
}

// A cue's times as a key, to the millisecond.
const timesKey = (start, end) => `${Math.round(start * 1000)}-${Math.round(end * 1000)}`;

// Where a cue's mark goes on a timeline that runs to `end` seconds, in percent: from its earlier time
// to its later (a cue that runs backwards spans the same stretch), at least MIN_MARK_PERCENT wide, and
// always wholly inside the timeline, however late it is.
function markPlace(start, stop, end) {
  const from = Math.min(start, stop);
  const width = Math.min(100, Math.max(MIN_MARK_PERCENT, (100 * Math.abs(stop - start)) / end));
  const left = Math.max(0, Math.min((100 * from) / end, 100 - width));
  return { left, width };
}

// The timeline and the table of the track's cues; cues that overlap, were warned about or that the
// core found running backwards (both found by their times) stand out. Long lists are drawn a part
// at a time, so that the page answers meanwhile.
async function drawCues(textTrack, warnings, draw) {
  const all = textTrack.cues || [];
  const count = all.length;
  const cues = [];
  for (let i = 0; i < Math.min(count, CUES_LISTED); i++) cues.push(all[i]);
  const timed = warnings.filter((w) => w.start !== undefined);
  const warned = new Set(timed.filter((w) => !w.guideline).map((w) => timesKey(w.start, w.end)));
  // The limits of the guidelines each cue is past, by its times, with its characters a second.
  const pastLimits = new Map();
  for (const w of timed.filter((x) => x.guideline)) {
    const key = timesKey(w.start, w.end);
    if (!pastLimits.has(key)) pastLimits.set(key, []);
    pastLimits.get(key).push(w);
  }
  const runsBackwards = new Set(timed.filter((w) => w.backwards).map((w) => timesKey(w.start, w.end)));
  const timeline = $('timeline');
  const body = $('cue-table').tBodies[0];
  let end = 1;
  for (const c of cues) end = Math.max(end, c.endTime, c.startTime);
  let previousEnd = 0;
  const PART = 250;
  for (let from = 0; from < cues.length; from += PART) {
    if (from > 0) {
      $('preview-status').textContent = `Drawing cue ${from.toLocaleString('en')} of ${cues.length.toLocaleString('en')}…`;
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (draw !== drawing) return;
    }
    const marks = [];
    const rows = [];
    cues.slice(from, from + PART).forEach((cue, offset) => {
      const index = from + offset;
      const key = timesKey(cue.startTime, cue.endTime);
      const backwards = runsBackwards.has(key);
      const overlaps = index > 0 && cue.startTime < previousEnd;
      const isWarned = warned.has(key);
      const limits = pastLimits.get(key) || [];
      previousEnd = Math.max(previousEnd, cue.endTime);
      const mark = element('span', 'cue' + (backwards ? ' backwards' : '') + (overlaps ? ' overlaps' : '') + (isWarned ? ' warned' : '') + (limits.length ? ' guideline' : ''));
      const place = markPlace(cue.startTime, cue.endTime, end);
      mark.style.left = `${place.left}%`;
      mark.style.width = `${place.width}%`;
      mark.title = `${formatTime(cue.startTime)} ${cue.text}`;
      marks.push(mark);

      const row = element('tr');
      if (backwards || overlaps || isWarned || limits.length) row.className = 'stands-out';
      const jump = element('button', 'link', formatTime(cue.startTime));
      jump.type = 'button';
      jump.setAttribute('aria-label', `Play from ${formatTime(cue.startTime)}`);
      jump.addEventListener('click', () => {
        const video = $('video');
        video.currentTime = cue.startTime;
        if (video.src) video.play().catch(() => {});
      });
      const start = element('td');
      start.append(jump);
      const text = element('td', '', cue.text);
      if (backwards) text.append(element('p', 'note', 'runs backwards'));
      if (overlaps) text.append(element('p', 'note', 'starts before the cue above it ends'));
      if (isWarned) text.append(element('p', 'note', 'warned about (see the warnings above)'));
      for (const w of limits) {
        const speed = w.cps !== undefined && w.guideline !== 'max-cps' ? ` (read at ${w.cps} characters a second)` : '';
        text.append(element('p', 'note guideline', `past the guidelines: ${w.what}${speed}`));
      }
      row.append(start, element('td', '', formatTime(cue.endTime)), text);
      rows.push(row);
    });
    timeline.append(...marks);
    body.append(...rows);
  }
  timeline.setAttribute('aria-label', `Timeline of ${plural(count, 'cue')}`);
  if (count > CUES_LISTED) {
    $('cues-note').textContent = `The first ${CUES_LISTED.toLocaleString('en')} of ${plural(count, 'cue')} are listed here; the video shows them all.`;
    $('cues-note').hidden = false;
  }
  $('preview-status').textContent = '';
  $('preview').dataset.cues = String(count);
}

$('choose-video').addEventListener('change', (event) => {
  const file = event.target.files[0];
  if (!file) return;
  if (videoUrl) URL.revokeObjectURL(videoUrl);
  videoUrl = URL.createObjectURL(file);
  $('video').src = videoUrl;
});

// --- the worker ----------------------------------------------------------------------------------------

worker.addEventListener('message', (event) => {
  const message = event.data;
  // What an older run still had to say is not this run's.
  if (message.runId !== undefined && (!run || message.runId !== run.id)) return;
  switch (message.type) {
    case 'ready':
      coreReady = true;
      fillCodePages(message.codePages);
      setStatus('Ready: choose or drop subtitle lists.');
      updateChoosers();
      document.body.dataset.ready = String(performance.now());
      registerServiceWorker();
      break;
    case 'checked':
      onChecked(message);
      break;
    case 'refused':
      run.refused = message.option ? optionOf(message.option) : { label: 'the times' };
      checkOptions();
      break;
    case 'want':
      onWant(message);
      break;
    case 'files':
      onFiles(message);
      break;
    case 'progress':
      onProgress(message);
      break;
    case 'done':
      onDone(message);
      break;
    case 'fatal':
      setStatus(message.message);
      break;
  }
});

if (location.protocol !== 'file:') loadOptions();
updateChoosers();
