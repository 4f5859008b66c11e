// What the browser tests share: a static server for dist/web, Debian's Chromium driven by
// puppeteer-core, and quorvale-convert's own output to compare with.
//   QUORVALE_WEB_DIR   the built page (default: dist/web of this checkout)
//   QUORVALE_CONVERT   quorvale-convert (default: build/quorvale-convert)
//   QUORVALE_CHROMIUM  the browser (default: /usr/bin/chromium)
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
// resolved: the server compares the paths it serves with it
export const webDir = path.resolve(process.env.QUORVALE_WEB_DIR || path.join(repo, 'dist/web'));
export const convertProgram = process.env.QUORVALE_CONVERT || path.join(repo, 'build/quorvale-convert');
const chromium = process.env.QUORVALE_CHROMIUM || '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css',
  '.mjs': 'text/javascript',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Serves the page's folder on a free port of 127.0.0.1. requests: every path asked for.
export async function startServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    requests.push(url.pathname);
    let file = path.join(webDir, decodeURIComponent(url.pathname));
    if (!file.startsWith(webDir)) {
      res.writeHead(403).end();
      return;
    }
    if (url.pathname.endsWith('/')) file = path.join(file, 'index.html');
    fs.readFile(file, (error, data) => {
      if (error) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  // Connections kept alive would hold close() up.
  const close = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  });
  return { origin, requests, close };
}

export async function launchBrowser() {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
      '--no-first-run',
      '--disable-dev-shm-usage',
    ],
  });
}

// For a file of browser tests: the server and the browser, started before its tests and closed after
// them. Returns { server, browser, openPage() }, filled in once the tests start.
export function useSite() {
  const site = { server: null, browser: null, openPage: () => openPage(site.browser, site.server.origin) };
  before(async () => {
    site.server = await startServer();
    site.browser = await launchBrowser();
  });
  after(async () => {
    await site.browser?.close();
    await site.server?.close();
  });
  return site;
}

// A page of the site, ready to convert; every request it makes is recorded in page.requestedUrls.
export async function openPage(browser, origin) {
  const page = await browser.newPage();
  page.requestedUrls = [];
  page.on('request', (request) => page.requestedUrls.push(request.url()));
  page.consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => page.consoleErrors.push(String(error)));
  await page.goto(origin + '/', { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready]');
  return page;
}

// Empties a field and types text into it, as a user does.
export async function typeInto(page, selector, text) {
  await page.click(selector, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (text) await page.type(selector, text);
}

// A drop of files as the browser gives it, which no disabled chooser can stop. files: [name, content]
// pairs, the content bytes (a Buffer) or text (written as UTF-8).
export async function dropFiles(page, files) {
  const list = files.map(([name, content]) => [name, [...Buffer.from(content)]]);
  await page.evaluate((dropped) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of dropped) transfer.items.add(new File([Uint8Array.from(bytes)], name));
    document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, list);
}

// A new folder under the system's temporary folder, removed when the test process ends (kept where
// QUORVALE_KEEP_TEMP is set, to look into a failure). Left behind, thousands of them made /tmp slow to
// list, and the Windows folder browser under Wine, which lists the folders above its start, too slow.
const tempDirsMade = [];
process.on('exit', () => {
  if (process.env.QUORVALE_KEEP_TEMP) return;
  for (const dir of tempDirsMade) fs.rmSync(dir, { recursive: true, force: true });
});

export function tempDir(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `quorvale-web-${name}-`));
  tempDirsMade.push(dir);
  return dir;
}

// A copy of a folder (or of one file) converted by quorvale-convert with these options.
// Returns { dir, stdout, stderr, status }.
export function convertNatively(source, args = []) {
  const dir = tempDir('native');
  fs.cpSync(source, path.join(dir, path.basename(source)), { recursive: true });
  const run = spawnSync(convertProgram, [...args, path.join(dir, path.basename(source))], { encoding: 'utf8' });
  return { dir, stdout: run.stdout, stderr: run.stderr.split(dir + '/').join(''), status: run.status };
}

// Every file under dir by its path relative to dir, with its bytes.
export function readTree(dir) {
  const out = new Map();
  const walk = (sub) => {
    for (const entry of fs.readdirSync(path.join(dir, sub), { withFileTypes: true })) {
      const rel = sub ? `${sub}/${entry.name}` : entry.name;
      if (entry.isDirectory()) walk(rel);
      else out.set(rel, fs.readFileSync(path.join(dir, rel)));
    }
  };
  walk('');
  return out;
}

// The .vtt files of a tree.
export function vttFiles(dir) {
  return new Map([...readTree(dir)].filter(([name]) => name.endsWith('.vtt')));
}

// A worker of the page by its script's name ('worker.mjs', 'part.mjs'), once it has started.
export async function pageWorker(page, name) {
  for (let waited = 0; waited < 10000; waited += 20) {
    const worker = page.workers().find((w) => new URL(w.url()).pathname === `/${name}`);
    if (worker) return worker;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`no ${name} started`);
}

// Makes each slice of a large list reach the page's worker ms later (a worker of its own reads them),
// so that a run is still under way when a test acts; the part worker, which converts a large list's
// second half, reads as fast as ever. Returns what undoes it.
export async function slowLargeReads(page, ms) {
  const worker = await pageWorker(page, 'worker.mjs');
  await worker.evaluate((ms) => {
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (...args) {
      if (args[0].start === undefined) return post.apply(this, args); // not a slice asked for
      setTimeout(() => post.apply(this, args), ms);
    };
    self.restoreSlices = () => (Worker.prototype.postMessage = post);
  }, ms);
  return () => worker.evaluate(() => self.restoreSlices());
}

// Records what the page's worker and the part worker (which converts the second half of a large list)
// say to each other. Returns a function that gives the counts so far: { parts, cancels } handed over
// and given up by the page's worker, { joins, results } said by the part worker, and the byte of the
// last join (a part that joined is one handed over, with its join and its result, and not given up).
export async function watchParts(page) {
  const [worker, part] = await Promise.all([pageWorker(page, 'worker.mjs'), pageWorker(page, 'part.mjs')]);
  await worker.evaluate(() => {
    self.partsSaid = { parts: 0, cancels: 0 };
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
      if (message.type === 'part') self.partsSaid.parts++;
      if (message.type === 'cancel') self.partsSaid.cancels++;
      return post.call(this, message, ...rest);
    };
  });
  await part.evaluate(() => {
    self.partSaid = { joins: 0, results: 0, joinByte: NaN };
    const post = self.postMessage;
    self.postMessage = (message, ...rest) => {
      if (message.join) {
        self.partSaid.joins++;
        self.partSaid.joinByte = message.join.byte;
      }
      if ('result' in message) self.partSaid.results++;
      return post.call(self, message, ...rest);
    };
  });
  return async () => ({ ...(await worker.evaluate(() => self.partsSaid)), ...(await part.evaluate(() => self.partSaid)) });
}

// Waits for the conversion that the last action started to end.
export async function waitForRun(page) {
  await page.waitForSelector('body[data-state="done"]', { timeout: 120000 });
  await page.evaluate(() => delete document.body.dataset.state);
}

// What the results table says: the failures and the files passed over, one text each, and every
// warning of every list in quorvale-convert's words (each list's warnings as its viewer shows them).
export async function resultLines(page) {
  const lines = await page.$$eval('#file-list > tr', (rows) =>
    rows.flatMap((tr) => [...tr.querySelectorAll('p.failure, p.passed-over')].map((e) => e.textContent)));
  for (const show of await page.$$('#file-list button.show-warnings')) {
    lines.push(...(await warningsOf(page, show)));
  }
  return lines;
}

// The warnings a list's viewer shows, in quorvale-convert's words; the viewer is closed again.
export async function warningsOf(page, showButton) {
  await showButton.click();
  await page.waitForSelector('#viewer[open]');
  const words = await page.$eval('#viewer-body', (body) => {
    const pre = body.querySelector('pre');
    if (pre) return pre.textContent.split('\n').filter((l) => l.includes(': warning: '));
    return [...body.querySelectorAll('.words')].map((e) => e.textContent);
  });
  await page.click('#viewer-close');
  await page.waitForSelector('#viewer:not([open])');
  return words;
}

// What the table says of each list: { path: kind } (converted, warned, empty, failed, passed-over,
// not-list).
export async function resultKinds(page) {
  return Object.fromEntries(await page.$$eval('#file-list > tr', (rows) => rows.map((tr) => [tr.cells[0].textContent, tr.dataset.kind])));
}

// Every violation axe-core finds on the page as it is now, one text each.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) {
    await page.evaluate(fs.readFileSync(path.join(repo, 'web/node_modules/axe-core/axe.min.js'), 'utf8'));
  }
  return page.evaluate(async () => (await window.axe.run(document)).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
}

// Downloads as a user does: a click on each link matched, the files saved by the browser. Returns the
// bytes of each download by the link's label (the .vtt's path) or its download name.
export async function download(page, selector) {
  const browser = page.browser();
  const dir = tempDir('downloads');
  const cdp = await browser.target().createCDPSession();
  const browserContextId = page.browserContext().id; // undefined for the default context
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName',
    downloadPath: dir,
    eventsEnabled: true,
    ...(browserContextId ? { browserContextId } : {}),
  });
  const names = new Map();
  const ended = new Map(); // guid -> 'completed' or 'canceled'
  cdp.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
  cdp.on('Browser.downloadProgress', (e) => {
    if (e.state === 'completed' || e.state === 'canceled') ended.set(e.guid, e.state);
  });
  const out = new Map();
  try {
    for (const link of await page.$$(selector)) {
      const label = await link.evaluate((a) => (a.getAttribute('aria-label') || a.download).replace(/^Download /, ''));
      const fileName = await link.evaluate((a) => a.download);
      // A click now and then is lost while the page is busy: it is given again, at most three times.
      const before = new Set(names.keys());
      let guid = null;
      for (let attempt = 0; attempt < 3 && !guid; attempt++) {
        await link.click();
        for (let waited = 0; waited < 5000 && !guid; waited += 10) {
          await new Promise((resolve) => setTimeout(resolve, 10));
          guid = [...names.keys()].find((g) => !before.has(g) && names.get(g) === fileName) || null;
        }
      }
      if (!guid) throw new Error(`no download began for ${label}`);
      const state = await new Promise((resolve) => {
        const poll = setInterval(() => {
          if (!ended.has(guid)) return;
          clearInterval(poll);
          resolve(ended.get(guid));
        }, 10);
      });
      if (state !== 'completed') throw new Error(`download of ${label} ${state}`);
      out.set(label, fs.readFileSync(path.join(dir, guid)));
    }
  } finally {
    await cdp.detach();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return out;
}

export function unzipTest(zipPath) {
  return execFileSync('unzip', ['-t', zipPath], { encoding: 'utf8' });
}

export function runUnzip(zipPath, dir) {
  execFileSync('unzip', ['-q', zipPath, '-d', dir]);
}
