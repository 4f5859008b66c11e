// Reads the .vtt files that quorvale-convert wrote back with webvtt-parser, as strictly as a validator
// does, and compares every cue with what was expected. Optionally asks ffmpeg for a second reading.
//
// usage: node check_vtt.mjs --root DIR [--summary LINE] [--ffmpeg] EXPECTATIONS.json...
//
// Each expectations file maps a .vtt path (relative to DIR) to
//   { "cues": [{ "start": seconds, "end": seconds, "text": "..." }, ...],
//     "errors": [{ "message": "...", "line": n }]   what the parser says about the file; none if left out
//     "written": n        cues the converter writes, where the parser reads a different number
//     "passedOver": n }   lines before the first cue that the converter passes over
// Every .vtt under DIR must be listed, and every listed one must exist.
// --summary checks quorvale-convert's last line against the sums over all files.
import { readFileSync, readdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import webvtt from 'webvtt-parser';

const { WebVTTParser } = webvtt;

function ParseArgs(argv) {
    const args = { root: null, summary: null, ffmpeg: false, files: [] };
    for (let i = 0; i < argv.length; i++) {
        if (argv[i] === '--root') args.root = argv[++i];
        else if (argv[i] === '--summary') args.summary = argv[++i];
        else if (argv[i] === '--ffmpeg') args.ffmpeg = true;
        else args.files.push(argv[i]);
    }
    if (!args.root || args.files.length === 0) {
        console.error('usage: node check_vtt.mjs --root DIR [--summary LINE] [--ffmpeg] EXPECTATIONS.json...');
        process.exit(2);
    }
    return args;
}

let nFailures = 0;
function Fail(file, message) {
    nFailures++;
    console.log(`FAIL ${file}: ${message}`);
}

function ListVttFiles(root, dir = '') {
    const found = [];
    for (const entry of readdirSync(path.join(root, dir), { withFileTypes: true })) {
        const rel = dir ? `${dir}/${entry.name}` : entry.name;
        if (entry.isDirectory()) found.push(...ListVttFiles(root, rel));
        else if (entry.name.endsWith('.vtt')) found.push(rel);
    }
    return found;
}

const kHeader = Buffer.from('\xef\xbb\xbfWEBVTT\r\n\r\n', 'latin1');

// What the file is at the byte level: the UTF-8 mark and header, CR LF and nothing else as line end,
// no NUL, well-formed UTF-8, the last cue closed by its empty line.
function CheckBytes(file, buf) {
    if (!buf.subarray(0, kHeader.length).equals(kHeader))
        Fail(file, `does not begin with EF BB BF "WEBVTT" CR LF CR LF: ${buf.subarray(0, 16).toString('hex')}`);
    // The first fault of each kind is enough.
    const bare = { lf: -1, cr: -1, nul: -1 };
    for (let i = 0; i < buf.length; i++) {
        if (bare.lf < 0 && buf[i] === 0x0a && buf[i - 1] !== 0x0d) bare.lf = i;
        if (bare.cr < 0 && buf[i] === 0x0d && buf[i + 1] !== 0x0a) bare.cr = i;
        if (bare.nul < 0 && buf[i] === 0x00) bare.nul = i;
    }
    if (bare.lf >= 0) Fail(file, `line feed without carriage return at byte ${bare.lf}`);
    if (bare.cr >= 0) Fail(file, `carriage return without line feed at byte ${bare.cr}`);
    if (bare.nul >= 0) Fail(file, `NUL at byte ${bare.nul}`);
    if (!buf.subarray(buf.length - 4).equals(Buffer.from('\r\n\r\n')))
        Fail(file, 'does not end with CR LF CR LF (the empty line that closes the last cue)');
    try {
        // The mark is kept, so the parser sees it as a reader of the raw file would.
        return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(buf);
    } catch {
        Fail(file, 'is not well-formed UTF-8');
        return null;
    }
}

const SameTime = (a, b) => Math.abs(a - b) < 1e-6;
const Show = (cue) => `${cue.start ?? cue.startTime} --> ${cue.end ?? cue.endTime} ${JSON.stringify(cue.text)}`;

function CompareCues(file, who, actual, expected) {
    if (actual.length !== expected.length)
        Fail(file, `${who} reads ${actual.length} cues, expected ${expected.length}`);
    for (let i = 0; i < Math.min(actual.length, expected.length); i++) {
        const a = actual[i];
        const e = expected[i];
        if (!SameTime(a.start, e.start) || !SameTime(a.end, e.end) || a.text !== e.text)
            Fail(file, `${who}, cue ${i + 1}:\n  expected ${Show(e)}\n  read     ${Show(a)}`);
    }
}

function CheckWithParser(file, text, expected) {
    // "subtitles" is the validator's default kind: cue text is checked as markup too.
    const result = new WebVTTParser().parse(text, 'subtitles');
    const errors = result.errors.map((e) => ({ message: e.message, line: e.line }));
    const expectedErrors = expected.errors ?? [];
    if (JSON.stringify(errors) !== JSON.stringify(expectedErrors))
        Fail(file, `webvtt-parser says ${JSON.stringify(errors)}, expected ${JSON.stringify(expectedErrors)}`);
    for (const cue of result.cues) {
        // No identifier is ever written; one here means a line was taken for one.
        if (cue.id !== '') Fail(file, `cue identifier ${JSON.stringify(cue.id)} read`);
    }
    const cues = result.cues.map((c) => ({ start: c.startTime, end: c.endTime, text: c.text }));
    CompareCues(file, 'webvtt-parser', cues, expected.cues);
}

function SrtSeconds(t) {
    const m = /^(\d+):(\d\d):(\d\d),(\d\d\d)$/.exec(t);
    return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) + Number(m[4]) / 1000 : NaN;
}

function ParseSrt(srt) {
    const cues = [];
    const lines = srt.replace(/\r\n/g, '\n').split('\n');
    for (let i = 0; i < lines.length; i++) {
        if (!/^\d+$/.test(lines[i])) continue;
        const m = /^(\S+) --> (\S+)$/.exec(lines[i + 1] ?? '');
        if (!m) continue;
        const text = [];
        for (i += 2; i < lines.length && lines[i] !== ''; i++) text.push(lines[i]);
        cues.push({ start: SrtSeconds(m[1]), end: SrtSeconds(m[2]), text: text.join('\n') });
    }
    return cues;
}

// ffmpeg drops cues without text, turns markup and entities into its own, and trims the spaces around each line; so only
// cues with text are compared, and their text only where it holds no markup.
function CheckWithFfmpeg(file, fullPath, expected) {
    let srt;
    try {
        srt = execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', fullPath, '-f', 'srt', '-'], {
            encoding: 'utf8',
            stdio: ['ignore', 'pipe', 'pipe'],
        });
    } catch (e) {
        return Fail(file, `ffmpeg cannot read it: ${String(e.stderr ?? e.message).trim()}`);
    }
    const trimLines = (s) => s.split('\n').map((l) => l.trim()).join('\n');
    const cues = ParseSrt(srt);
    const wanted = expected.cues.filter((c) => c.text !== '');
    const plain = (c) => !/[<>&{}\\]/.test(c.text);
    CompareCues(
        file,
        'ffmpeg',
        cues.map((c, i) => ({ ...c, text: wanted[i] && plain(wanted[i]) ? trimLines(c.text) : '(markup)' })),
        wanted.map((c) => ({ ...c, text: plain(c) ? trimLines(c.text) : '(markup)' })),
    );
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

const args = ParseArgs(process.argv.slice(2));
const expectations = {};
for (const f of args.files) Object.assign(expectations, JSON.parse(readFileSync(f, 'utf8')));

const present = new Set(ListVttFiles(args.root));
for (const file of present) if (!(file in expectations)) Fail(file, 'written, but no output of that name was expected');

let nFiles = 0;
let nCues = 0;
let nPassedOver = 0;
let nWarnings = 0;
for (const [file, expected] of Object.entries(expectations)) {
    nFiles++;
    nCues += expected.written ?? expected.cues.length;
    nPassedOver += expected.passedOver ?? 0;
    nWarnings += expected.warnings ?? 0;
    if (!present.has(file)) {
        Fail(file, 'not written');
        continue;
    }
    const fullPath = path.join(args.root, file);
    const before = nFailures;
    const text = CheckBytes(file, readFileSync(fullPath));
    if (text === null) continue;
    CheckWithParser(file, text, expected);
    // A file the parser finds fault with is not a fair test of another reader.
    if (args.ffmpeg && !(expected.errors ?? []).length) CheckWithFfmpeg(file, fullPath, expected);
    if (nFailures === before) console.log(`ok   ${file} (${plural(expected.cues.length, 'cue')})`);
}

if (args.summary !== null) {
    const want =
        `${plural(nFiles, 'file')} converted, ${plural(nCues, 'cue')} written, ` +
        `${plural(nPassedOver, 'line')} passed over, 0 failures` +
        (nWarnings ? `, ${plural(nWarnings, 'warning')}` : '');
    if (args.summary !== want) Fail('summary', `quorvale-convert said\n  ${args.summary}\nexpected\n  ${want}`);
}

console.log(nFailures ? `${nFailures} check(s) failed` : `all ${nFiles} files read back as expected`);
process.exit(nFailures ? 1 : 0);
