// Takes the README's pictures of the page: docs/web-page.png (the examples converted) and
// docs/web-preview.png (a list over a video). Needs the built page, quorvale-convert is not used, and
// ffmpeg draws the video.   node web/test/screenshots.mjs
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import * as h from './harness.mjs';

const docs = path.join(h.repo, 'docs');
const video = path.join(h.tempDir('video'), 'ep1.webm');
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25:duration=12',
  '-c:v', 'libvpx', '-b:v', '300k', video]);

const server = await h.startServer();
const browser = await h.launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 1000 });
  await page.goto(server.origin + '/', { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready]');
  await (await page.$('#choose-folder')).uploadFile(path.join(h.repo, 'examples'));
  await h.waitForRun(page);
  await page.screenshot({ path: path.join(docs, 'web-page.png') });

  await page.click('#file-list li:nth-child(3) button');
  await page.waitForSelector('#preview[data-cues]');
  await (await page.$('#choose-video')).uploadFile(video);
  await page.$eval('#video', (v) => new Promise((resolve) => {
    v.addEventListener('seeked', resolve, { once: true });
    v.currentTime = 1.5;
  }));
  const preview = await page.$('#preview');
  await preview.screenshot({ path: path.join(docs, 'web-preview.png') });
} finally {
  await browser.close();
  await server.close();
}
