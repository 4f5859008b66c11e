// The page: what the user chooses goes to the worker (worker.mjs), what comes back goes on the screen.
// File access and screen only; every rule of the conversion is in the core.
import { makeStoredZip } from './zip.mjs';

const $ = (id) => document.getElementById(id);
const STORED_FRAME_RATE = 'quorvale.frameRate';
const STORED_ENCODING = 'quorvale.encoding';
const WARNINGS_SHOWN_PER_FILE = 5; // as quorvale-convert shows them; the rest are counted
const CUES_LISTED = 2000; // rows of the cue table and marks of the timeline; a long list shows its start

// The worker starts while the page fetches and compiles the core, which it then hands over: neither
// waits for the other, and the compiled module comes from the browser's cache on later visits.
const worker = new Worker('worker.mjs', { type: 'module' });
WebAssembly.compileStreaming(fetch('quorvale_core.wasm')).then(
  (module) => worker.postMessage({ type: 'core', module }),
  (error) => worker.postMessage({ type: 'core', error: String(error && error.message) }),
);
let run = null; // the conversion under way, or the last one: { results, urls, inPlace }
let frameRateSent = '';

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

function plural(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

// --- options -----------------------------------------------------------------------------------

function sendFrameRate() {
  const value = $('frame-rate').value.trim();
  frameRateSent = value;
  worker.postMessage({ type: 'frame-rate', value });
}

function onFrameRate(message) {
  if (message.value !== frameRateSent) return;
  const error = $('frame-rate-error');
  const input = $('frame-rate');
  if (message.ok) {
    error.hidden = true;
    input.removeAttribute('aria-invalid');
    remember(STORED_FRAME_RATE, message.value);
  } else {
    error.textContent = `The frame rate must be a positive number, such as 25 or 29.97, not '${message.value}'.`;
    error.hidden = false;
    input.setAttribute('aria-invalid', 'true');
  }
}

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

function sendEncoding() {
  worker.postMessage({ type: 'encoding', value: $('encoding').value });
}

function onEncoding(message) {
  const error = $('encoding-error');
  if (message.ok) {
    error.hidden = true;
    remember(STORED_ENCODING, message.value);
  } else {
    error.textContent = `This browser cannot read the code page ${message.value}.`;
    error.hidden = false;
  }
}

// The code pages the core knows, once it is ready; the one used last is chosen again.
function fillCodePages(names) {
  const select = $('encoding');
  for (const name of names) {
    if (name === 'windows-1252') continue; // the default, first
    select.append(new Option(name, name));
  }
  const stored = recalled(STORED_ENCODING);
  if (names.includes(stored)) select.value = stored;
  select.addEventListener('change', sendEncoding);
  if (select.value) sendEncoding();
}

function loadOptions() {
  $('frame-rate').value = recalled(STORED_FRAME_RATE);
  $('frame-rate').addEventListener('change', sendFrameRate);
  sendFrameRate();
}

// --- choosing --------------------------------------------------------------------------------------

function startRun(inPlace) {
  if (run) for (const url of run.urls) URL.revokeObjectURL(url);
  run = { results: [], urls: [], inPlace, cues: 0, passedOver: 0, failures: 0, warnings: 0, converted: 0 };
  $('file-list').replaceChildren();
  $('summary').textContent = '';
  $('download-all').hidden = true;
  $('download-all-note').hidden = true;
  $('progress').value = 0;
  $('progress-count').textContent = '';
  $('progress-label').textContent = inPlace ? 'Converting the folder in place…' : 'Converting…';
  $('progress-area').hidden = false;
  $('cancel').disabled = false;
  setStatus('Converting…');
  document.body.dataset.runStarted = String(performance.now());
}

function convertFiles(files) {
  if (files.length === 0) return;
  sendFrameRateIfChanged();
  startRun(false);
  worker.postMessage({ type: 'convert-files', files });
}

function sendFrameRateIfChanged() {
  if ($('frame-rate').value.trim() !== frameRateSent) sendFrameRate();
}

$('choose-files').addEventListener('change', (event) => {
  convertFiles([...event.target.files].map((file) => ({ path: file.name, file })));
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

async function filesOfEntry(entry, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ path: entry.fullPath.replace(/^\//, ''), file });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (let batch = await readEntries(reader); batch.length > 0; batch = await readEntries(reader)) {
      for (const child of batch) await filesOfEntry(child, out);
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
  const items = [...(event.dataTransfer.items || [])];
  const entries = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  let files = [];
  if (entries.length > 0) {
    for (const entry of entries) await filesOfEntry(entry, files);
  } else {
    files = [...event.dataTransfer.files].map((file) => ({ path: file.name, file }));
  }
  convertFiles(files);
});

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
    sendFrameRateIfChanged();
    startRun(true);
    worker.postMessage({ type: 'convert-folder', dir });
  });
} else {
  $('in-place-note').textContent =
    'This browser cannot write into your folders: it offers each .vtt as a download instead.';
}

$('cancel').addEventListener('click', () => {
  worker.postMessage({ type: 'cancel' });
  $('cancel').disabled = true;
  setStatus('Stopping after the current file…');
});

// --- results -----------------------------------------------------------------------------------------

function line(text, className) {
  const p = document.createElement('p');
  p.textContent = text;
  if (className) p.className = className;
  return p;
}

function onFile(message) {
  const li = document.createElement('li');
  li.className = 'file';
  if (message.ms !== undefined) li.dataset.ms = String(message.ms);
  if (message.passedOver) {
    li.append(line(`passed over ${message.path}: ${message.passedOver}`, 'passed-over'));
    $('file-list').append(li);
    return;
  }
  if (message.converted) {
    run.converted++;
    run.cues += message.cues;
    run.passedOver += message.linesPassedOver;
    let text = `converted ${message.path} -> ${message.vttPath} (${plural(message.cues, 'cue')}`;
    if (message.linesPassedOver) text += `, ${plural(message.linesPassedOver, 'line')} before the first cue passed over`;
    li.append(line(`${text})`, 'converted'));
  }
  run.warnings += message.warningCount || 0;
  if (message.warnings && message.warnings.length) {
    const list = document.createElement('ul');
    list.className = 'warnings';
    for (const w of message.warnings.slice(0, WARNINGS_SHOWN_PER_FILE)) {
      // The words as quorvale-convert says them, and under them the line they are about.
      const item = document.createElement('li');
      const words = document.createElement('span');
      words.className = 'words';
      words.textContent = `${message.path}:${w.line}: warning: ${w.what}`;
      const source = document.createElement('code');
      source.className = 'source-line';
      source.textContent = w.text;
      item.append(words, source);
      list.append(item);
    }
    const more = message.warningCount - WARNINGS_SHOWN_PER_FILE;
    if (more > 0) {
      const item = document.createElement('li');
      item.className = 'more';
      item.textContent = `${message.path}: warning: ${plural(more, 'more warning')} in this file`;
      list.append(item);
    }
    li.append(list);
  }
  if (message.failure) {
    run.failures++;
    li.append(line(message.failure, 'failure'));
  }
  if (message.converted && message.vtt) {
    const url = URL.createObjectURL(message.vtt.blob);
    run.urls.push(url);
    const name = message.vttPath.slice(message.vttPath.lastIndexOf('/') + 1);
    const actions = document.createElement('p');
    actions.className = 'actions';
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.className = 'button';
    link.textContent = `Download ${name}`;
    link.setAttribute('aria-label', `Download ${message.vttPath}`);
    const preview = document.createElement('button');
    preview.type = 'button';
    preview.className = 'button';
    preview.textContent = 'Preview';
    preview.setAttribute('aria-label', `Preview ${message.vttPath}`);
    preview.addEventListener('click', () => showPreview(url, message));
    actions.append(link, ' ', preview);
    li.append(actions);
    run.results.push({ name: message.vttPath, ...message.vtt });
  }
  $('file-list').append(li);
}

function onProgress(message) {
  $('progress').max = Math.max(1, message.total);
  $('progress').value = message.done;
  $('progress-count').textContent = `${message.done} of ${plural(message.total, 'file')}`;
}

function onDone(message) {
  $('progress-area').hidden = true;
  let summary = `${plural(run.converted, 'file')} converted, ${plural(run.cues, 'cue')} written, ` +
    `${plural(run.passedOver, 'line')} passed over, ${plural(run.failures, 'failure')}`;
  if (run.warnings > 0) summary += `, ${plural(run.warnings, 'warning')}`;
  if (message.cancelled) summary += ` (cancelled: ${plural(message.total - message.done, 'file')} left as they were)`;
  $('summary').textContent = summary;
  setStatus(message.cancelled ? 'Cancelled.' : 'Done.');
  if (run.results.length > 0) {
    const zip = makeStoredZip(run.results);
    if (zip) {
      const url = URL.createObjectURL(zip);
      run.urls.push(url);
      $('download-all').href = url;
      $('download-all').hidden = false;
    } else {
      $('download-all-note').hidden = false;
    }
  }
  // For the benchmark: how long the run took, from the choice to the last file on the screen.
  document.body.dataset.runTime = String(performance.now() - Number(document.body.dataset.runStarted));
  document.body.dataset.state = 'done';
}

// --- preview -----------------------------------------------------------------------------------------

let videoUrl = '';

function formatTime(seconds) {
  const ms = Math.round(seconds * 1000);
  const h = Math.floor(ms / 3600000);
  const m = Math.floor(ms / 60000) % 60;
  const s = Math.floor(ms / 1000) % 60;
  const pad = (n, w) => String(n).padStart(w, '0');
  return `${pad(h, 2)}:${pad(m, 2)}:${pad(s, 2)}.${pad(ms % 1000, 3)}`;
}

function showPreview(url, message) {
  const section = $('preview');
  section.hidden = false;
  $('preview-title').textContent = `Preview of ${message.vttPath}`;
  const video = $('video');
  for (const old of video.querySelectorAll('track')) old.remove();
  const track = document.createElement('track');
  track.kind = 'subtitles';
  track.label = message.vttPath;
  track.srclang = 'und';
  track.src = url;
  track.default = true;
  track.addEventListener('load', () => drawCues(track.track, message.warnings || []));
  video.append(track);
  track.track.mode = 'showing';
  section.focus();
}

// A cue's times as a key, to the millisecond.
const timesKey = (start, end) => `${Math.round(start * 1000)}-${Math.round(end * 1000)}`;

// The timeline and the table of the track's cues; cues that overlap, were warned about or that the
// core found running backwards (both found by their times) stand out.
function drawCues(textTrack, warnings) {
  const cues = [...(textTrack.cues || [])];
  const timed = warnings.filter((w) => w.start !== undefined);
  const warned = new Set(timed.map((w) => timesKey(w.start, w.end)));
  const runsBackwards = new Set(timed.filter((w) => w.backwards).map((w) => timesKey(w.start, w.end)));
  const timeline = $('timeline');
  const body = $('cue-table').tBodies[0];
  timeline.replaceChildren();
  body.replaceChildren();
  const end = Math.max(1, ...cues.slice(0, CUES_LISTED).map((c) => Math.max(c.endTime, c.startTime)));
  let previousEnd = 0;
  cues.slice(0, CUES_LISTED).forEach((cue, index) => {
    const key = timesKey(cue.startTime, cue.endTime);
    const backwards = runsBackwards.has(key);
    const overlaps = index > 0 && cue.startTime < previousEnd;
    const isWarned = warned.has(key);
    previousEnd = Math.max(previousEnd, cue.endTime);
    const mark = document.createElement('span');
    mark.className = 'cue' + (backwards ? ' backwards' : '') + (overlaps ? ' overlaps' : '') + (isWarned ? ' warned' : '');
    mark.style.left = `${(100 * cue.startTime) / end}%`;
    mark.style.width = `${Math.max(0.3, (100 * Math.abs(cue.endTime - cue.startTime)) / end)}%`;
    mark.title = `${formatTime(cue.startTime)} ${cue.text}`;
    timeline.append(mark);

    const row = body.insertRow();
    if (backwards || overlaps || isWarned) row.className = 'stands-out';
    const start = row.insertCell();
    const jump = document.createElement('button');
    jump.type = 'button';
    jump.className = 'link';
    jump.textContent = formatTime(cue.startTime);
    jump.setAttribute('aria-label', `Play from ${formatTime(cue.startTime)}`);
    jump.addEventListener('click', () => {
      const video = $('video');
      video.currentTime = cue.startTime;
      if (video.src) video.play().catch(() => {});
    });
    start.append(jump);
    row.insertCell().textContent = formatTime(cue.endTime);
    const text = row.insertCell();
    text.textContent = cue.text;
    if (backwards) text.append(line('runs backwards', 'note'));
    if (overlaps) text.append(line('starts before the cue above it ends', 'note'));
    if (isWarned) text.append(line('warned about (see the warnings above)', 'note'));
  });
  timeline.setAttribute('aria-label', `Timeline of ${plural(cues.length, 'cue')}`);
  $('preview').dataset.cues = String(cues.length);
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
  switch (message.type) {
    case 'ready':
      fillCodePages(message.codePages);
      setStatus('Ready: choose or drop subtitle lists.');
      document.body.dataset.ready = String(performance.now());
      registerServiceWorker();
      break;
    case 'frame-rate':
      onFrameRate(message);
      break;
    case 'encoding':
      onEncoding(message);
      break;
    case 'file':
      onFile(message);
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

loadOptions();
