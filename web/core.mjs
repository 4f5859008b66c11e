// Hosts the conversion core (quorvale_core.wasm): hands it names and options, serves its reads from
// the user's file a slice at a time, and gathers the .vtt it writes. Every rule of the conversion is
// in the core; this only moves bytes and words.
import { codePageDecoders, putText, readText } from './decoders.mjs';
import { crc32Combine } from './zip.mjs';

const MEMORY_LIMIT_NOTE = 'out of memory';
// Error codes of platform/wasm/host.h.
const HOST_NOT_FOUND = 1;
const HOST_NOT_READABLE = 2;
const HOST_NO_SPACE = 3;
const HOST_FAILED = 4;
const HOST_IS_FOLDER = 5;
// What the core writes is handed on in pieces of about this size, so that a large .vtt is not held
// in one piece of JavaScript memory. Each piece is a Blob, which the browser copies into its own
// store: a few large ones cost less than many small (a Blob for each write of the core took twice
// as long).
const BLOB_PIECE_BYTES = 16 << 20;
// The most the core writes at once (its writer's buffer, convert/vtt_writer.cpp).
const CORE_WRITE_BYTES = 128 << 10;
const PENDING_START_BYTES = 256 << 10;
// A file's warnings kept for the screen, each with its line; where there are more, all of them are
// kept as text (a Blob, which the browser may keep on disk), and the page shows that.
export const WARNINGS_KEPT = 1000;
const WARNING_TEXT_PIECE = 10000; // warnings of the text gathered into one Blob piece
// How much of a .vtt is looked at for text that another code page would have read right.
const GARBLED_SCAN_BYTES = 1 << 20;
const GARBLED_RUN = 4;

export function hostErrorOf(error) {
  switch (error && error.name) {
    case 'NotFoundError':
      return HOST_NOT_FOUND;
    case 'NotReadableError':
    case 'NotAllowedError':
    case 'SecurityError':
      return HOST_NOT_READABLE;
    case 'QuotaExceededError':
      return HOST_NO_SPACE;
    case 'TypeMismatchError':
      return HOST_IS_FOLDER;
    default:
      return HOST_FAILED;
  }
}

const utf8 = new TextDecoder();

// A line of .vtt text with a run of characters such as "Ïðèâåò" (U+00A0..U+00FF, each two bytes
// C2 xx or C3 xx in UTF-8): what a list in another code page gives when it is read as Windows-1252.
// Words of Western languages never hold four of them in a row. '' when there is none.
export function garbledLine(bytes) {
  let run = 0;
  for (let i = 0; i + 1 < bytes.length; i++) {
    const b = bytes[i];
    const next = bytes[i + 1];
    if ((b === 0xc3 && next >= 0x80 && next <= 0xbf) || (b === 0xc2 && next >= 0xa0 && next <= 0xbf)) {
      i++;
      if (++run < GARBLED_RUN) continue;
      const start = bytes.lastIndexOf(0x0a, i) + 1;
      let end = bytes.indexOf(0x0a, i);
      if (end < 0) end = bytes.length;
      return utf8.decode(bytes.subarray(start, Math.min(end, start + 240))).trim();
    }
    run = 0;
  }
  return '';
}

// A warning in quorvale-convert's words ("ep1.txt:12: warning: ..."), and as the text of all warnings
// gives it: those words with the line it is about under them.
export function warningWords(path, warning) {
  return `${path}:${warning.line}: warning: ${warning.what}`;
}

export function warningText(path, warning) {
  return `${warningWords(path, warning)}\n    ${warning.text}\n`;
}

// Reads for Core.convert from bytes held whole.
export function bytesReader(bytes) {
  return (offset, n) => bytes.subarray(offset, offset + n);
}

export class Core {
  // module: a compiled WebAssembly.Module of quorvale_core.wasm.
  constructor(module) {
    this.module = module;
    this.frameRate = '';
    this.encoding = '';
    this.timecode = '';
    this.offset = '';
    this.guidelines = null;
    this.pending = null; // what the core wrote and is not in a Blob yet (see reservePending)
    this.instantiate();
  }

  instantiate() {
    const self = this;
    const pages = codePageDecoders(() => self.memory.buffer);
    this.decoders = pages.decoders;
    const unused = () => 8; // EBADF: the core has no standard streams
    const imports = {
      wasi_snapshot_preview1: { fd_close: unused, fd_seek: unused, fd_write: unused },
      quorvale: {
        input_open(ptr, units) {
          return self.job.open(self.text(ptr, units));
        },
        input_read(ptr, n, offset) {
          try {
            const bytes = self.job.read(offset, n);
            new Uint8Array(self.memory.buffer, ptr, bytes.length).set(bytes);
            return bytes.length;
          } catch (error) {
            return -hostErrorOf(error);
          }
        },
        input_close() {},
        output_create(ptr, units) {
          self.job.output = { blobs: [], used: 0, size: 0 };
          return 0;
        },
        output_write(ptr, n) {
          const out = self.job.output;
          const bytes = new Uint8Array(self.memory.buffer, ptr, n);
          if (out.size < GARBLED_SCAN_BYTES && !self.job.part && !self.job.result.garbled) self.job.result.garbled = garbledLine(bytes);
          out.size += n;
          if (out.used > 0 && out.used + n > BLOB_PIECE_BYTES) {
            out.blobs.push(new Blob([self.pending.subarray(0, out.used)]));
            out.used = 0;
          }
          self.reservePending(out.used, n).set(bytes, out.used);
          out.used += n;
          return 0;
        },
        output_commit(crc) {
          const out = self.job.output;
          const rest = self.pending ? self.pending.subarray(0, out.used) : new Uint8Array(0);
          if (out.blobs.length > 0) {
            const blob = new Blob([...out.blobs, rest], { type: 'text/vtt' });
            self.job.result.vtt = { blob, size: out.size, crc: crc >>> 0 };
          } else {
            // A .vtt smaller than a piece stays bytes, which the worker hands on without a copy: a
            // Blob costs a call to the browser's store, which was the most of a small list's time.
            self.job.result.vtt = { bytes: rest.slice(), size: out.size, crc: crc >>> 0 };
          }
          self.job.output = null;
          self.releasePending();
          return 0;
        },
        output_discard() {
          self.job.output = null;
          self.releasePending();
        },
        report_warning(line, ptr, units, linePtr, lineUnits, startMs, endMs, backwards, startPtr, startUnits, limitPtr, limitBytes, cpsTenths) {
          const warning = { line, what: self.text(ptr, units), text: self.text(linePtr, lineUnits) };
          // The cue as a WebVTT reader times it, where it can: the preview marks it.
          if (startMs >= 0) Object.assign(warning, { start: startMs / 1000, end: endMs / 1000 });
          // The core's word that it ends at or before its start: the preview marks it so.
          if (backwards) warning.backwards = true;
          // The first cue starts an hour or more in: the programme start the list likely counts
          // from, which the page offers to take away.
          if (startUnits) warning.programmeStart = self.text(startPtr, startUnits);
          // A cue past a limit of the guidelines: the limit by its option ('max-cps'), and the cue's
          // characters a second (rounded up to a tenth) where it is shown for some time.
          if (limitBytes) {
            warning.guideline = String.fromCharCode(...new Uint8Array(self.memory.buffer, limitPtr, limitBytes));
            if (cpsTenths >= 0) warning.cps = cpsTenths / 10;
          }
          self.addWarning(warning);
        },
        report_failure(ptr, units) {
          self.job.result.failure = self.text(ptr, units);
        },
        report_converted(cues, passedOver, warnings) {
          Object.assign(self.job.result, { converted: true, cues, passedOver, warningCount: warnings });
        },
        // A part conversion has reached its join: the line that starts at byte, after the part has
        // translated line lines, and the converter's state there (copied now: it is not kept).
        report_join(byte, line, statePtr, stateUnits) {
          const join = { byte, line, state: self.text(statePtr, stateUnits) };
          self.job.result.join = join;
          self.job.onJoin(join);
        },
        ...pages.imports,
        plan_entry(index, vttPtr, vttUnits, reasonPtr, reasonUnits) {
          self.plan.push({ index, vtt: self.text(vttPtr, vttUnits), reason: self.text(reasonPtr, reasonUnits) });
        },
      },
    };
    this.instance = new WebAssembly.Instance(this.module, imports);
    this.exports = this.instance.exports;
    this.memory = this.exports.memory;
    this.exports._initialize();
    if (this.frameRate) this.setFrameRate(this.frameRate);
    if (this.encoding) this.setEncoding(this.encoding);
    if (this.timecode) this.setTimecode(this.timecode);
    if (this.offset) this.setOffset(this.offset);
    if (this.guidelines) this.setGuidelines(this.guidelines);
  }

  // Room in the buffer of pending output for n more bytes after the first used, which it keeps. The
  // core's writes are copied into it, and each piece goes into a Blob in one copy: a copy of each write
  // of its own, joined into the Blob later, cost the worker more, and its collector (bench/README.md).
  reservePending(used, n) {
    const capacity = this.pending ? this.pending.length : 0;
    if (used + n <= capacity) return this.pending;
    const grown = new Uint8Array(Math.max(used + n, Math.min(2 * capacity || PENDING_START_BYTES, BLOB_PIECE_BYTES)));
    if (used > 0) grown.set(this.pending.subarray(0, used));
    this.pending = grown;
    return grown;
  }

  // A large buffer of pending output is not kept for the next list.
  releasePending() {
    if (this.pending && this.pending.length > PENDING_START_BYTES) this.pending = null;
  }

  text(ptr, units) {
    return readText(this.memory, ptr, units);
  }

  // Puts strings one after another into the core's buffer; returns their lengths in code units.
  put(...strings) {
    return putText(this.exports, this.memory, strings);
  }

  // The words quorvale-convert uses for what went wrong with a file (a DOMException or the like).
  describeError(error) {
    const units = this.exports.describe_error(hostErrorOf(error));
    return this.text(this.exports.buffer(units), units);
  }

  // As --frame-rate takes it; '' for none. false when it is no frame rate (the last good one stays).
  setFrameRate(text) {
    const [units] = this.put(text);
    if (!this.exports.set_frame_rate(units)) return false;
    this.frameRate = text;
    return true;
  }

  // As --timecode takes it: 'clock' (times as written) or 'smpte' (a video editor's frames). false for
  // anything else (the last good one stays).
  setTimecode(text) {
    const [units] = this.put(text);
    if (!this.exports.set_timecode(units)) return false;
    this.timecode = text;
    return true;
  }

  // As --offset takes it ('-10:00:00:00' for a list that starts at 10:00:00:00); '' for none. false when
  // it is no time (the last good one stays).
  setOffset(text) {
    const [units] = this.put(text);
    if (!this.exports.set_offset(units)) return false;
    this.offset = text;
    return true;
  }

  // Why the frame rate, timecode and offset set do not go together, as quorvale-convert says it; ''
  // when they do. (Converting with them fails with the same words.)
  timeSettingsProblem() {
    const units = this.exports.time_settings_problem();
    return this.text(this.exports.buffer(units), units);
  }

  // The checks of the guidelines: null for none, else { 'max-cps': '17', ... } with the limits to set
  // by the names of quorvale-convert's options (the others at their defaults; {} for all of them).
  // '' when taken, else the words that say what is wrong (the last good setting stays).
  setGuidelines(limits) {
    // A line feed in a value would start another line: as a space, it is the bad value it is.
    const text = limits
      ? ['on', ...Object.entries(limits).map(([name, value]) => `${name}=${String(value).replace(/\n/g, ' ')}`)].join('\n')
      : '';
    const [units] = this.put(text);
    const errorUnits = this.exports.set_guidelines(units);
    if (errorUnits) return this.text(this.exports.buffer(errorUnits), errorUnits);
    this.guidelines = limits ? { ...limits } : null;
    return '';
  }

  // The code pages a list may be in, by the names --encoding takes.
  codePages() {
    const units = this.exports.code_pages();
    return this.text(this.exports.buffer(units), units).split('\n').filter(Boolean);
  }

  // As --encoding takes it; '' for the default. false when it is unknown here (the last good one stays).
  setEncoding(name) {
    const [units] = this.put(name);
    if (!this.exports.set_encoding(units)) return false;
    this.encoding = name;
    return true;
  }

  // The names of one folder's files: for each subtitle list among them, in listing order,
  // { index, vtt, reason } (reason '' when it makes vtt).
  planFolder(names) {
    this.plan = [];
    const [units] = this.put(names.map((n) => n + '\0').join(''));
    this.exports.plan_folder(units);
    const plan = this.plan;
    this.plan = null;
    return plan;
  }

  // The options set, as useSettings takes them: the same options for another core (a part worker's).
  settings() {
    const { frameRate, timecode, offset, encoding, guidelines } = this;
    return { frameRate, timecode, offset, encoding, guidelines };
  }

  // Sets every option as settings() gave them; false when one is refused here.
  useSettings(settings) {
    return (
      this.setFrameRate(settings.frameRate) &&
      this.setTimecode(settings.timecode || 'clock') &&
      this.setOffset(settings.offset) &&
      this.setEncoding(settings.encoding) &&
      this.setGuidelines(settings.guidelines) === ''
    );
  }

  // The browser first runs the module from code compiled quickly, and optimises a function only once it
  // has run a while and is called again: the conversion of a large list, one call, would run wholly
  // unoptimised. A few thousand cues converted once at the start, in both readings, let the browser
  // optimise the code every list goes through before the user's first list.
  warmUp() {
    const lines = [];
    for (let i = 0; i < 3000; i++) lines.push(`${i} 00;${String(i % 60).padStart(2, '0')};01;05 00;00;02;10 Caf\u00e9 <i>line</i> ${i}\r\n`);
    const text = lines.join('');
    const utf16 = new Uint8Array(2 + text.length * 2);
    utf16.set([0xff, 0xfe]);
    for (let i = 0; i < text.length; i++) utf16[2 + 2 * i] = text.charCodeAt(i) & 0xff;
    for (const bytes of [new TextEncoder().encode(text), utf16]) this.convert('warm-up.txt', 'warm-up.vtt', bytesReader(bytes));
  }

  // Converts one list. read(offset, n) gives up to n bytes from offset (fewer at the end) or throws
  // the browser's error. The result: { converted, cues, passedOver, warningCount, warnings, failure,
  // vtt: { blob or bytes, size, crc } }; each warning { line, what, text, start?, end?, backwards?,
  // programmeStart?, guideline?, cps? } (its line's number and text, its cue's times in seconds as
  // written where they are WebVTT times, and see report_warning).
  convert(inputPath, outputPath, read) {
    this.startJob(inputPath, read);
    this.guarded(() => {
      const [inUnits, outUnits] = this.put(inputPath, outputPath);
      this.exports.convert(inUnits, outUnits);
    });
    return this.endJob();
  }

  // The same for a large list that is read ahead while it converts: source.read(offset, n) as above,
  // source.held the bytes from the start that it gives at once (Infinity: all), and source.more() a
  // promise of more held bytes, which is awaited between steps of the conversion. When cancelled()
  // is true after a wait, the conversion is given up and writes nothing: the result has cancelled.
  //   split, where another worker converts the list's second half (convertPart): split.stopAt(held)
  // is the byte of the part's join once it is known (NaN before), where the conversion stops; there,
  // split.atJoin(state, line) is awaited: the part's result where it goes on from this conversion's
  // state at that line, to be joined to this one; or null, and this conversion goes on alone.
  async convertReadingAhead(inputPath, outputPath, source, cancelled, split = null) {
    this.startJob(inputPath, (offset, n) => source.read(offset, n));
    await this.steps(inputPath, outputPath, source, cancelled, split, (inUnits, outUnits) => this.exports.convert_start(inUnits, outUnits));
    return this.endJob();
  }

  // The second half of a large list, for another core's convertReadingAhead to join: from the first
  // line after fromByte, read as the list's head says, the core converts quietly until its join, which
  // onJoin({ byte, line, state }) is told at once, and from there as usual. The result is
  // convertReadingAhead's, of the .vtt from the join on and its reports, and its join (none where
  // the list ends before one): its warnings are numbered in the part's own count of lines, and all
  // of them are kept up to WARNINGS_KEPT (the text of all warnings needs their numbers in the list).
  // source: as above, its held bytes those from fromByte on; it gives the list's head at 0 too.
  async convertPart(inputPath, outputPath, fromByte, source, cancelled, onJoin) {
    this.startJob(inputPath, (offset, n) => source.read(offset, n), onJoin);
    await this.steps(inputPath, outputPath, source, cancelled, null, (inUnits, outUnits) => this.exports.convert_part_start(inUnits, outUnits, fromByte));
    return this.endJob();
  }

  // The steps of a conversion begun by start(inUnits, outUnits) (the core's convert_start or
  // convert_part_start), for the two above.
  async steps(inputPath, outputPath, source, cancelled, split, start) {
    const result = this.job.result;
    const stopAt = () => (split ? split.stopAt(source.held) : NaN);
    let more = this.guarded(() => {
      const [inUnits, outUnits] = this.put(inputPath, outputPath);
      return start(inUnits, outUnits) && this.exports.convert_step(source.held, stopAt());
    });
    while (more) {
      if (more === 2) {
        // At the part's join: nothing of this line is converted yet.
        const units = this.exports.join_state();
        const state = this.text(this.exports.buffer(units), units);
        const line = this.exports.join_line();
        const part = await split.atJoin(state, line);
        split = null;
        if (!cancelled() && part) {
          if (this.guarded(() => this.exports.convert_end_at_join())) this.joinPart(part, line - part.join.line);
          return;
        }
      } else {
        await source.more();
      }
      if (cancelled()) {
        this.exports.convert_give_up(); // its output_discard lets the pending output go
        result.cancelled = true;
        return;
      }
      more = this.guarded(() => this.exports.convert_step(source.held, stopAt()));
    }
  }

  // Whether a part's result (convertPart's) can be joined to this conversion at the join, as one pass
  // would have given it: the part converted, every warning of it is kept, and what the text looked
  // at for garbling lies before the join (what the core wrote so far, and the most it writes at once).
  partFits(part) {
    const written = this.job.output ? this.job.output.size : 0;
    return Boolean(
      part.converted &&
        part.join &&
        part.warnings.length === part.warningCount &&
        (this.job.result.garbled || written >= GARBLED_SCAN_BYTES + CORE_WRITE_BYTES),
    );
  }

  // The part's result added to this conversion's, which ended at the join: the counts summed, the
  // part's warnings numbered as the list's lines (shift: this conversion's lines before the join less
  // the part's) and kept as the core's own are, and the .vtt of both.
  joinPart(part, shift) {
    const result = this.job.result;
    if (!result.converted) return;
    const warningCount = result.warningCount + part.warningCount;
    for (const warning of part.warnings) this.addWarning({ ...warning, line: warning.line + shift });
    Object.assign(result, { cues: result.cues + part.cues, passedOver: result.passedOver + part.passedOver, warningCount });
    const first = result.vtt;
    const second = part.vtt;
    const size = first.size + second.size;
    const crc = crc32Combine(first.crc, second.crc, second.size);
    if (first.bytes && second.bytes && size <= BLOB_PIECE_BYTES) {
      // Bytes as one pass gives them for a .vtt this small.
      const bytes = new Uint8Array(size);
      bytes.set(first.bytes);
      bytes.set(second.bytes, first.size);
      result.vtt = { bytes, size, crc };
    } else {
      result.vtt = { blob: new Blob([first.blob || first.bytes, second.blob || second.bytes], { type: 'text/vtt' }), size, crc };
    }
  }

  // A warning of the job under way: counted, kept for the screen up to WARNINGS_KEPT, and its words
  // added to the text of all warnings (not in a part: its lines are not the list's yet).
  addWarning(warning) {
    const job = this.job;
    const result = job.result;
    result.warningCount++;
    if (!job.part) {
      job.warningText.push(warningText(job.inputPath, warning));
      if (job.warningText.length >= WARNING_TEXT_PIECE) {
        job.warningBlobs.push(new Blob(job.warningText));
        job.warningText = [];
      }
    }
    if (result.warnings.length < WARNINGS_KEPT) result.warnings.push(warning);
  }

  startJob(inputPath, read, onJoin = null) {
    const result = { converted: false, cues: 0, passedOver: 0, warningCount: 0, warnings: [], failure: '', vtt: null, garbled: '' };
    this.job = { result, inputPath, output: null, open: () => 0, read, warningText: [], warningBlobs: [], part: Boolean(onJoin), onJoin };
    return result;
  }

  // Runs a call of the core; a trap (out of memory) fails the job's conversion and starts the module
  // again, as a trap leaves the module's memory as it was at that moment. What the call returned, or 0.
  guarded(call) {
    try {
      return call();
    } catch (error) {
      if (!(error instanceof WebAssembly.RuntimeError)) throw error;
      const result = this.job.result;
      result.converted = false;
      result.vtt = null;
      const reason = /unreachable|memory/i.test(error.message) ? MEMORY_LIMIT_NOTE : error.message;
      result.failure = `cannot convert ${this.job.inputPath}: ${reason}`;
      this.instantiate();
      return 0;
    }
  }

  endJob() {
    const result = this.job.result;
    if (!result.converted) result.vtt = null;
    if (result.warningCount > WARNINGS_KEPT && !this.job.part) {
      result.allWarnings = new Blob([...this.job.warningBlobs, new Blob(this.job.warningText)], { type: 'text/plain' });
    }
    this.job = null;
    return result;
  }
}
