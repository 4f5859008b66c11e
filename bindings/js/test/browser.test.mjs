// The packed npm package in Chromium, bundled by esbuild from an empty project that installed it:
// the same bytes and report as quorvale-convert, from convert() and from a VttStream.
//   QUORVALE_CHROMIUM  the browser (default: /usr/bin/chromium)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import * as esbuild from 'esbuild';
import puppeteer from 'puppeteer-core';

import { LISTS, cli, cliArgs, installIntoEmptyProject, warningsOf } from './support.mjs';

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };

let installed;
let server;
let origin;
let browser;
const requests = [];

before(async () => {
  installed = await installIntoEmptyProject();
  const { project } = installed;
  const site = path.join(project, 'site');
  fs.mkdirSync(site);
  // A page of someone's that uses the package as any module would.
  fs.writeFileSync(
    path.join(project, 'app.mjs'),
    `import { convert, VttStream } from 'quorvale';
    window.convertAll = async (lists) => {
      const results = {};
      for (const [name, bytes, options] of lists) {
        const data = new Uint8Array(bytes);
        const r = await convert(data, options);
        const stream = new VttStream(options);
        const streamed = new Uint8Array(await new Response(new Blob([data]).stream().pipeThrough(stream)).arrayBuffer());
        results[name] = { vtt: Array.from(r.vtt), cues: r.cues, warnings: r.warnings, linesPassedOver: r.linesPassedOver,
                          streamed: Array.from(streamed), report: await stream.report };
      }
      return results;
    };
    window.badOption = () => convert(new Uint8Array(0), { frameRate: 'fast' }).then(() => 'resolved', (e) => e.name + ': ' + e.message);
    window.ready = true;
`,
  );
  await esbuild.build({
    entryPoints: [path.join(project, 'app.mjs')],
    absWorkingDir: project,
    bundle: true,
    format: 'esm',
    platform: 'browser',
    outfile: path.join(site, 'app.js'),
    logLevel: 'error',
  });
  // esbuild does not copy what new URL(..., import.meta.url) names: the modules go beside the bundle.
  for (const name of ['quorvale.wasm', 'quorvale-stream.wasm']) {
    fs.copyFileSync(path.join(project, 'node_modules/quorvale', name), path.join(site, name));
  }
  fs.writeFileSync(
    path.join(site, 'index.html'),
    '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><script type="module" src="app.js"></script>',
  );
  server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    requests.push(url.pathname);
    const file = path.join(site, url.pathname === '/' ? 'index.html' : path.basename(url.pathname));
    fs.readFile(file, (error, data) => {
      if (error) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' }).end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: process.env.QUORVALE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic', '--no-first-run', '--disable-dev-shm-usage'],
  });
});

after(async () => {
  await browser?.close();
  server?.closeAllConnections();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  installed?.remove();
});

test('in Chromium, through esbuild: the bytes and report quorvale-convert gives', async () => {
  const page = await browser.newPage();
  const offsite = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(origin)) offsite.push(request.url());
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.ready === true);
  const lists = Object.entries(LISTS).map(([name, [data, options]]) => [name, Array.from(data), options]);
  const results = await page.evaluate((l) => window.convertAll(l), lists);
  for (const [name, [data, options]] of Object.entries(LISTS)) {
    const expected = cli(data, cliArgs(options));
    const got = results[name];
    assert.deepEqual(Buffer.from(got.vtt), Buffer.from(expected.vtt), name);
    assert.deepEqual(Buffer.from(got.streamed), Buffer.from(expected.vtt), `${name}, streamed`);
    assert.deepEqual(got.warnings, warningsOf(expected.report), name);
    assert.equal(got.cues.length, expected.report.cues, name);
    assert.equal(got.report.cues, expected.report.cues, name);
    // What Node's convert() reports, the browser reports too.
    assert.deepEqual(got.cues, (await installed.quorvale.convert(data, options)).cues, name);
  }
  assert.equal(await page.evaluate(() => window.badOption()), "RangeError: frameRate: the frame rate must be a positive number, such as 25 or 29.97, not 'fast'");
  assert.deepEqual(errors, []);
  assert.deepEqual(offsite, []);
  assert.ok(requests.includes('/quorvale.wasm') && requests.includes('/quorvale-stream.wasm'), requests.join(' '));
});
