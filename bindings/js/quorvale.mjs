// Subtitle lists to WebVTT, byte for byte as quorvale-convert converts them, in Node and in browsers.
// Every rule of the conversion is in the WebAssembly core (quorvale.wasm); this module only moves
// bytes and words between it and JavaScript.
import { codePageDecoders, putText, readText } from './decoders.mjs';

// Error codes the core knows (platform/wasm/host.h).
const HOST_FAILED = 4;
// What a VttStream's report keeps of its warnings; the rest are counted.
const STREAM_WARNINGS_KEPT = 1000;
// Room for the frames of a stream's conversion while it waits for the next chunk.
const SUSPEND_BYTES = 64 * 1024;
// A stream's core asks for the next chunk once the one before is used up: chunks larger than this are
// handed over in pieces, so that its memory stays bounded whatever size the chunks come in.
const STREAM_PIECE_BYTES = 1 << 20;

// The options and the names quorvale-convert gives them.
const OPTIONS = {
  frameRate: { name: 'frame-rate', kind: 'number' },
  timecode: { name: 'timecode', kind: 'string' },
  offset: { name: 'offset', kind: 'string' },
  encoding: { name: 'encoding', kind: 'string' },
};
// The limits of guidelines: { guidelines: { maxCps: 15 } } is --guidelines --max-cps 15.
const GUIDELINE_LIMITS = {
  maxCps: 'max-cps',
  maxChars: 'max-chars',
  maxLines: 'max-lines',
  minDuration: 'min-duration',
  maxDuration: 'max-duration',
  minGap: 'min-gap',
};

let sources = null; // where the two modules come from, where init() was given them
let compiled = null; // Promise of { plain, stream } WebAssembly.Modules
let shared = null; // the instance convert() uses

async function compileFrom(source, name) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  const url = source === undefined ? new URL(`./${name}`, import.meta.url) : new URL(String(source), import.meta.url);
  if (url.protocol === 'file:') {
    // Node: the file beside this module. Named at run time, so that bundlers for browsers leave it.
    const fs = 'node:fs/promises';
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ fs);
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

function modules() {
  if (!compiled) {
    compiled = Promise.all([
      compileFrom(sources?.module, 'quorvale.wasm'),
      compileFrom(sources?.streamModule, 'quorvale-stream.wasm'),
    ]).then(([plain, stream]) => ({ plain, stream }));
    compiled.catch(() => {
      compiled = null;
    });
  }
  return compiled;
}

/**
 * Loads the core now, or from elsewhere than beside this module: { module, streamModule }, each a
 * URL, bytes or a WebAssembly.Module. Optional: convert() and VttStream load it when first used.
 */
export async function init(options = {}) {
  if (options.module !== undefined || options.streamModule !== undefined) {
    sources = options;
    compiled = null;
    shared = null;
  }
  await modules();
}

// One instance of a core module and the host functions it calls.
class Core {
  constructor(module, suspender = null) {
    this.suspender = suspender;
    this.input = null; // { bytes, offset } of convert(), or the suspender's queue
    this.sink = null; // takes each piece of the .vtt
    const self = this;
    const pages = codePageDecoders(() => self.memory.buffer);
    const failed = () => -HOST_FAILED;
    const imports = {
      wasi_snapshot_preview1: { fd_close: () => 8, fd_seek: () => 8, fd_write: () => 8 },
      quorvale: {
        // The core reads only through list_read; its files are the page's.
        input_open: () => HOST_FAILED,
        input_read: failed,
        input_close() {},
        output_create: () => HOST_FAILED,
        output_write: () => HOST_FAILED,
        output_commit: () => HOST_FAILED,
        output_discard() {},
        list_read(ptr, n) {
          return self.suspender ? self.suspender.read(self, ptr, n) : self.readBytes(ptr, n);
        },
        vtt_write(ptr, n) {
          self.sink(new Uint8Array(self.memory.buffer, ptr, n).slice());
          return 0;
        },
        ...pages.imports,
      },
    };
    this.instance = new WebAssembly.Instance(module, imports);
    this.exports = this.instance.exports;
    this.memory = this.exports.memory;
    this.exports._initialize();
  }

  readBytes(ptr, n) {
    const { bytes } = this.input;
    const count = Math.min(n, bytes.length - this.input.offset);
    new Uint8Array(this.memory.buffer, ptr, count).set(bytes.subarray(this.input.offset, this.input.offset + count));
    this.input.offset += count;
    return count;
  }

  text(ptr, units) {
    return readText(this.memory, ptr, units);
  }

  put(...strings) {
    return putText(this.exports, this.memory, strings);
  }

  // Sets the options, each checked by the core; throws RangeError naming the option.
  setOptions(texts) {
    this.exports.reset_options();
    for (const [key, name, value] of texts) {
      const [nameUnits, valueUnits] = this.put(name, value);
      const wordUnits = this.exports.set_option(nameUnits, valueUnits);
      if (wordUnits !== 0) throw new RangeError(`${key}: ${this.text(this.exports.buffer(wordUnits), wordUnits)}`);
    }
    // The options that go together; the core names the one to blame as JavaScript names it.
    const units = this.exports.check_options();
    if (units !== 0) {
      const [option, words] = this.text(this.exports.buffer(units), units).split('\t');
      throw new RangeError(`${option}: ${words}`);
    }
  }

  // The report the core left in its memory, after a conversion.
  report(withCues) {
    const e = this.exports;
    const warningCount = e.warning_count();
    const warningNumbers = new Float64Array(this.memory.buffer, e.warning_numbers(), warningCount * 3);
    const warningText = e.report_text(); // each warning's message, then the limit it names, if any
    const warnings = [];
    for (let i = 0, at = 0; i < warningCount; i++) {
      const [line, units, guidelineUnits] = warningNumbers.subarray(3 * i, 3 * i + 3);
      const warning = { line, message: this.text(warningText + 2 * at, units) };
      at += units;
      // A warning of the guidelines names the limit, as quorvale-convert's report does ("max-cps").
      if (guidelineUnits) warning.guideline = this.text(warningText + 2 * at, guidelineUnits);
      at += guidelineUnits;
      warnings.push(warning);
    }
    // The cues are copied out of the module's memory as they are packed; their objects are made
    // when they are first asked for, so a long list costs little until its cues are read.
    let cues = () => [];
    if (withCues) {
      const count = e.cue_count();
      const numbers = new Float64Array(this.memory.buffer, e.cue_numbers(), count * 5).slice();
      const text = this.text(e.cue_text(), e.cue_text_length());
      cues = () => {
        const made = new Array(count);
        for (let i = 0; i < count; i++) {
          const n = 5 * i;
          const timed = numbers[n + 1] >= 0;
          made[i] = {
            line: numbers[n],
            start: timed ? numbers[n + 1] : null,
            end: timed ? numbers[n + 2] : null,
            text: text.slice(numbers[n + 3], numbers[n + 3] + numbers[n + 4]),
          };
        }
        return made;
      };
    }
    const result = {
      cues,
      cueCount: e.cues_written(),
      warnings,
      warningCount: e.warnings_found(),
      linesPassedOver: e.lines_passed_over(),
    };
    e.release_report();
    return result;
  }

  failure() {
    const units = this.exports.report_text_length();
    return this.text(this.exports.report_text(), units);
  }
}

// The options as (key, text) pairs; TypeError for an option that is not one or of the wrong type.
function optionTexts(options, extra = []) {
  if (options === undefined || options === null) return [];
  if (typeof options !== 'object') throw new TypeError('options: an object is needed');
  const texts = [];
  for (const [key, value] of Object.entries(options)) {
    if (extra.includes(key) || value === undefined) continue;
    if (key === 'guidelines') {
      texts.push(...guidelineTexts(value));
      continue;
    }
    const option = OPTIONS[key];
    if (!option) throw new TypeError(`${key}: no such option`);
    if (option.kind === 'number' ? typeof value !== 'number' && typeof value !== 'string' : typeof value !== 'string') {
      throw new TypeError(`${key}: a ${option.kind === 'number' ? 'number or a string' : 'string'} is needed, not ${typeof value}`);
    }
    texts.push([key, option.name, String(value)]);
  }
  return texts;
}

// guidelines: true (the default limits), false, or an object of limits, which turns them on too.
function guidelineTexts(value) {
  if (value === false) return [];
  if (value === true) return [['guidelines', 'guidelines', '']];
  if (typeof value !== 'object' || value === null) throw new TypeError(`guidelines: true, false or an object of limits is needed, not ${typeof value}`);
  const texts = [['guidelines', 'guidelines', '']];
  for (const [limit, given] of Object.entries(value)) {
    if (given === undefined) continue;
    const key = `guidelines.${limit}`;
    if (!GUIDELINE_LIMITS[limit]) throw new TypeError(`${key}: no such limit (${Object.keys(GUIDELINE_LIMITS).join(', ')})`);
    if (typeof given !== 'number' && typeof given !== 'string') throw new TypeError(`${key}: a number or a string is needed, not ${typeof given}`);
    texts.push([key, GUIDELINE_LIMITS[limit], String(given)]);
  }
  return texts;
}

async function bytesOf(input) {
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (typeof Blob !== 'undefined' && input instanceof Blob) return new Uint8Array(await input.arrayBuffer());
  throw new TypeError('input: bytes are needed (a Uint8Array, an ArrayBuffer or a Blob), not ' + typeof input);
}

function concat(pieces, size) {
  const all = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    all.set(piece, at);
    at += piece.length;
  }
  return all;
}

/**
 * Converts one subtitle list (its bytes) into WebVTT.
 * Resolves to { vtt, cues, warnings, linesPassedOver }; rejects with TypeError or RangeError, naming
 * the option, for an option it does not take. options.cues === false leaves the cues out.
 */
export async function convert(input, options = {}) {
  const texts = optionTexts(options, ['cues']);
  const withCues = options?.cues !== false;
  const bytes = await bytesOf(input);
  const { plain } = await modules();
  shared ??= new Core(plain);
  const core = shared;
  core.setOptions(texts);
  const pieces = [];
  let size = 0;
  core.input = { bytes, offset: 0 };
  core.sink = (piece) => {
    pieces.push(piece);
    size += piece.length;
  };
  let converted;
  try {
    converted = core.exports.convert(withCues ? 1 : 0, 0xffffffff);
  } catch (error) {
    if (!(error instanceof WebAssembly.RuntimeError)) throw error;
    // A trap (out of memory) leaves the instance unusable: the next call starts a new one.
    shared = null;
    throw new RangeError(`cannot convert <input>: out of memory (${error.message})`);
  } finally {
    core.input = null;
    core.sink = null;
  }
  if (!converted) throw new Error(core.failure());
  const report = core.report(withCues);
  const result = { vtt: concat(pieces, size), cues: null, warnings: report.warnings, linesPassedOver: report.linesPassedOver };
  let cues = null;
  Object.defineProperty(result, 'cues', {
    enumerable: true,
    get: () => (cues ??= report.cues()),
  });
  return result;
}

// Lets a stream's conversion wait in list_read for the next chunk: the core's frames are put aside
// (the streaming module is built so that it can) and taken up again once the chunk is there.
class Suspender {
  constructor() {
    this.queue = []; // chunks not yet read
    this.ended = false;
    this.waiting = null; // resolves the wait of the suspended conversion
    this.drained = null; // resolves the transform() that waits for its chunk to be read
    this.area = 0;
  }

  read(core, ptr, n) {
    const e = core.exports;
    if (e.asyncify_get_state() === 2) e.asyncify_stop_rewind(); // taken up again: the chunk is there
    while (this.queue.length && this.queue[0].length === 0) this.queue.shift();
    if (this.queue.length) {
      const chunk = this.queue[0];
      const count = Math.min(n, chunk.length);
      new Uint8Array(core.memory.buffer, ptr, count).set(chunk.subarray(0, count));
      this.queue[0] = chunk.subarray(count);
      return count;
    }
    if (this.ended) return 0;
    // Nothing to read yet: the frames go aside, and run() waits for a chunk.
    this.drained?.();
    this.drained = null;
    const view = new Int32Array(core.memory.buffer, this.area, 2);
    view[0] = this.area + 8;
    view[1] = this.area + SUSPEND_BYTES;
    e.asyncify_start_unwind(this.area);
    return 0;
  }

  // Runs the conversion to its end, waiting for chunks as it needs them.
  async run(core, start) {
    const e = core.exports;
    this.area = e.suspend_area(SUSPEND_BYTES);
    let result = start();
    while (e.asyncify_get_state() === 1) {
      e.asyncify_stop_unwind();
      await new Promise((resolve) => {
        this.waiting = resolve;
      });
      e.asyncify_start_rewind(this.area);
      result = start();
    }
    return result;
  }

  // A chunk of the list: resolves once the conversion has read it.
  push(chunk) {
    for (let at = 0; at < chunk.length; at += STREAM_PIECE_BYTES) this.queue.push(chunk.subarray(at, at + STREAM_PIECE_BYTES));
    const drained = new Promise((resolve) => {
      this.drained = resolve;
    });
    this.wake();
    return drained;
  }

  end() {
    this.ended = true;
    this.wake();
  }

  wake() {
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.();
  }
}

/**
 * A TransformStream of a list's bytes into its .vtt's bytes, for lists too large to hold:
 * file.stream().pipeThrough(new VttStream(options)). Memory stays bounded whatever the size.
 * stream.report resolves to { cues, warnings, moreWarnings, linesPassedOver } once the .vtt is
 * complete (the first 1000 warnings; moreWarnings counts the rest). A bad option errors the stream
 * (and rejects report) with a TypeError or RangeError naming it.
 */
export class VttStream extends TransformStream {
  constructor(options = {}) {
    let texts = null;
    let optionError = null;
    try {
      texts = optionTexts(options);
    } catch (error) {
      optionError = error;
    }
    const suspender = new Suspender();
    let settle;
    const report = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    report.catch(() => {}); // a caller that only reads the stream sees the error there
    let done = null;
    // Whatever errors the stream rejects the report too.
    const failing = (step) => async (...args) => {
      try {
        return await step(...args);
      } catch (error) {
        settle.reject(error);
        throw error;
      }
    };
    super({
      start: failing(async (controller) => {
        if (optionError) throw optionError;
        const { stream } = await modules();
        const core = new Core(stream, suspender);
        core.setOptions(texts);
        core.sink = (piece) => controller.enqueue(piece);
        done = suspender
          .run(core, () => core.exports.convert(0, STREAM_WARNINGS_KEPT))
          .then((converted) => {
            if (!converted) throw new Error(core.failure());
            const r = core.report(false);
            return {
              cues: r.cueCount,
              warnings: r.warnings,
              moreWarnings: r.warningCount - r.warnings.length,
              linesPassedOver: r.linesPassedOver,
            };
          });
        done.catch(() => {});
      }),
      transform: failing(async (chunk) => {
        const bytes = await bytesOf(chunk);
        // Resolves once the core has read the chunk, or ends with the conversion where it failed.
        await Promise.race([suspender.push(bytes), done.then(() => {})]);
      }),
      flush: failing(async () => {
        suspender.end();
        settle.resolve(await done);
      }),
    });
    this.report = report;
  }
}
