// What the npm package's tests share: the packed tarball installed into an empty project, the lists
// they convert, and quorvale-convert's own output to compare with.
//   QUORVALE_NPM_PACKAGE  the tarball (default: the dist/quorvale-*.tgz of this checkout)
//   QUORVALE_CONVERT      quorvale-convert (default: build/quorvale-convert)
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../../..');
export const convertProgram = process.env.QUORVALE_CONVERT || path.join(repo, 'build/quorvale-convert');

function packedTarball() {
  if (process.env.QUORVALE_NPM_PACKAGE) return path.resolve(process.env.QUORVALE_NPM_PACKAGE);
  const dist = path.join(repo, 'dist');
  const found = fs.readdirSync(dist).filter((name) => /^quorvale-.*\.tgz$/.test(name));
  if (found.length !== 1) throw new Error(`expected one dist/quorvale-*.tgz, found ${found.length}`);
  return path.join(dist, found[0]);
}

// A new project with nothing but the package, installed from the tarball without the network.
// Returns its folder and the package as a module imported from inside it (by its name).
export async function installIntoEmptyProject() {
  const project = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-npm-'));
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'empty', private: true, type: 'module' }));
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', packedTarball()], { cwd: project, stdio: 'pipe' });
  fs.writeFileSync(path.join(project, 'entry.mjs'), "export * from 'quorvale';\n");
  const quorvale = await import(pathToFileURL(path.join(project, 'entry.mjs')));
  const remove = () => fs.rmSync(project, { recursive: true, force: true });
  return { project, quorvale, remove };
}

// quorvale-convert's .vtt and JSON report of one list on standard input.
export function cli(data, args = []) {
  const run = spawnSync(convertProgram, ['--json', ...args, '-'], { input: data, maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`quorvale-convert failed (${run.status}): ${run.stderr}`);
  const report = run.stderr
    .toString()
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .find((event) => event.type === 'file');
  return { vtt: new Uint8Array(run.stdout), report };
}

export function cliArgs(options) {
  const args = [];
  if (options.frameRate !== undefined) args.push('--frame-rate', String(options.frameRate));
  if (options.timecode !== undefined) args.push('--timecode', options.timecode);
  if (options.offset !== undefined) args.push(`--offset=${options.offset}`);
  if (options.encoding !== undefined) args.push('--encoding', options.encoding);
  if (options.guidelines) {
    args.push('--guidelines');
    for (const [limit, value] of Object.entries(options.guidelines)) args.push(`--${limit.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())}`, String(value));
  }
  return args;
}

// quorvale-convert's JSON warnings as the package gives them.
export function warningsOf(report) {
  return report.warnings.map(({ line, message, guideline }) => (guideline ? { line, message, guideline } : { line, message }));
}

const utf16 = (text, bigEndian) => {
  const units = '\ufeff' + text;
  const bytes = new Uint8Array(units.length * 2);
  for (let i = 0; i < units.length; i++) {
    const u = units.charCodeAt(i);
    bytes[2 * i + (bigEndian ? 1 : 0)] = u & 0xff;
    bytes[2 * i + (bigEndian ? 0 : 1)] = u >> 8;
  }
  return bytes;
};
const ascii = (text) => new TextEncoder().encode(text);
const join = (...parts) => Buffer.concat(parts.map((p) => Buffer.from(p)));
const example = (name) => new Uint8Array(fs.readFileSync(path.join(repo, 'examples', name)));

// Each list with the options it is converted with.
export const LISTS = {
  'ep1 (UTF-16LE)': [example('season1/ep1.txt'), {}],
  ep2: [example('season1/ep2.txt'), {}],
  cp1252: [example('ep3-cp1252.txt'), {}],
  'PAL at 25': [example('ep4-pal.txt'), { frameRate: 25 }],
  'UTF-16BE, CR LF': [utf16('1 00;00;01;05 00;00;03;10 Hi\r\nmore\r\n', true), {}],
  'UTF-16LE, a lone surrogate': [utf16('1 00;00;01;05 00;00;03;10 a\ud800b\n', false), {}],
  // 안녕하세요 in cp949, then two bytes that are no character of it.
  cp949: [
    join(ascii('1 00;00;01;00 00;00;02;00 '), [0xbe, 0xc8, 0xb3, 0xe7, 0xc7, 0xcf, 0xbc, 0xbc, 0xbf, 0xe4], ascii('\n2 00;00;03;00 00;00;04;00 '), [0xff, 0xff], ascii('\n')),
    { encoding: 'cp949' },
  ],
  'warnings and text before the first cue': [
    ascii('Title\nby someone\n1 00;00;05;00 00;00;04;00 backwards\n2 1;2;3;4 00;00;09;31 odd\n3 00;00;01;00 00;00;02;00 earlier --> arrow\n\n'),
    { frameRate: '23.976' },
  ],
  'a programme start, SMPTE drop-frame': [
    ascii('1 09;59;58;00 09;59;59;00 before the start\n2 09;59;59;15 10;00;01;00 across it\n3 10;00;01;05 10;00;03;10 Hello\n4 10;01;00;02 10;01;02;00 past a dropped label\n'),
    { timecode: 'smpte', offset: '-10:00:00:00', frameRate: '29.97' },
  ],
  'clock times moved by milliseconds': [ascii('1 00:00:01:05 00:00:03:10 PAL\n'), { offset: '00:00:00.500', timecode: 'clock' }],
  guidelines: [
    ascii('1 00;00;01;00 00;00;01;10 A line far longer than twenty characters\n2 00;00;01;12 00;00;04;00 ok\n3 00;00;09;00 00;00;19;00 shown too long\n'),
    { guidelines: { maxCps: 10, maxChars: 20 } },
  ],
  empty: [new Uint8Array(0), {}],
};

// The timing lines of a .vtt, as [start, end] texts.
export function timingLines(vtt) {
  return [...new TextDecoder().decode(vtt).matchAll(/^(\S+) --> (\S+)\r$/gm)].map((m) => [m[1], m[2]]);
}

export function msText(ms) {
  const two = (n) => String(n).padStart(2, '0');
  return `${two(Math.floor(ms / 3600000))}:${two(Math.floor(ms / 60000) % 60)}:${two(Math.floor(ms / 1000) % 60)}.${String(ms % 1000).padStart(3, '0')}`;
}

// The lines of a stream given in chunks of these sizes, one after another, round and round.
export function chunked(bytes, sizes) {
  return new ReadableStream({
    start(controller) {
      for (let at = 0, i = 0; at < bytes.length; i++) {
        const n = sizes[i % sizes.length];
        controller.enqueue(bytes.slice(at, at + n));
        at += n;
      }
      controller.close();
    },
  });
}

export async function collect(readable) {
  const pieces = [];
  for await (const piece of readable) pieces.push(piece);
  return new Uint8Array(Buffer.concat(pieces));
}
