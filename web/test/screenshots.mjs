// Takes the pictures of the page in docs/, one for each state a user meets:
//   web-page.png        the examples converted              web-preview.png     a list over a video
//   web-ready.png       the page as it opens                web-results.png     every kind of result and hint
//   web-warnings.png    a list's warnings                   web-vtt.png         a .vtt's text, to copy
//   web-wrong-option.png  an option that blocks converting  web-running.png     a run under way
//   web-file.png        opened as a file                    web-dark.png        the results, dark
//   web-guidelines.png  a preview with the cues past the subtitle guidelines' limits
//   web-phone.png, web-phone-results.png   on a phone
// Needs the built page; quorvale-convert is not used, and ffmpeg draws the video.
//   node web/test/screenshots.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

const docs = path.join(h.repo, 'docs');
const shot = (name) => path.join(docs, name);
const video = path.join(h.tempDir('video'), 'ep1.webm');
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25:duration=12',
  '-c:v', 'libvpx', '-b:v', '300k', video]);

// Lists that give every kind of result: converted, with warnings, no cues, not a list, text in
// another code page, times counted from a programme start.
const kinds = path.join(h.tempDir('kinds'), 'season2');
fs.mkdirSync(kinds);
const write = (name, data) => fs.writeFileSync(path.join(kinds, name), data);
write('ep1.txt', '1 00;00;01;00 00;00;03;10 Where were you?\r\n2 00;00;03;20 00;00;05;00 At the harbour.\r\n');
write('ep2.txt', '1 00;00;01;00 00;00;02;00 Fine\r\n2 00;00;04;00 00;00;03;00 This one runs backwards\r\n3 00;00;05;00 00;00;06;31 Frame 31\r\n');
write('ep3.txt', Buffer.from([...Buffer.from('1 00;00;01;00 00;00;02;00 '), 0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2, 0x2c, 0x20, 0xea, 0xe0, 0xea, 0x20, 0xe4, 0xe5, 0xeb, 0xe0, 0x3f, 0x0d, 0x0a]));
write('ep4.txt', '1 10;00;00;01 10;00;02;00 From the programme start\r\n2 10;00;03;00 10;00;05;00 Second cue\r\n');
write('cover.txt', Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex'));
write('ep5.srt', '1\n00:00:01,000 --> 00:00:02,000\nHello\n');

const server = await h.startServer();
const browser = await h.launchBrowser();
const wide = { width: 1000, height: 1100 };
const phone = { width: 375, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

async function open(viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(server.origin + '/', { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready]');
  await page.evaluate(() => localStorage.clear());
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('body[data-ready]');
  return page;
}

async function choose(page, ...files) {
  await (await page.$('#choose-files')).uploadFile(...files);
  await h.waitForRun(page);
}

const listsOf = (dir) => fs.readdirSync(dir).sort().map((n) => path.join(dir, n));

try {
  let page = await open(wide);
  await page.screenshot({ path: shot('web-ready.png') });

  // Folded, the options say what is set, and the results come up to the choosers.
  await page.click('#options summary');
  await (await page.$('#choose-folder')).uploadFile(path.join(h.repo, 'examples'));
  await h.waitForRun(page);
  await page.screenshot({ path: shot('web-page.png') });
  await page.click('#options summary');

  await page.click('#file-list tr:nth-child(3) button.preview');
  await page.waitForSelector('#preview[data-cues]');
  await (await page.$('#choose-video')).uploadFile(video);
  await page.$eval('#video', (v) => new Promise((resolve) => {
    v.addEventListener('seeked', resolve, { once: true });
    v.currentTime = 1.5;
  }));
  await (await page.$('#preview')).screenshot({ path: shot('web-preview.png') });

  await page.select('#timecode', 'smpte');
  await page.waitForFunction(() => localStorage.getItem('quorvale.timecode') === 'smpte');
  await choose(page, ...listsOf(kinds));
  await (await page.$('#results')).screenshot({ path: shot('web-results.png') });

  await page.click('#file-list tr[data-kind="warned"] button.show-warnings');
  await page.waitForSelector('#viewer[open]');
  await page.screenshot({ path: shot('web-warnings.png') });
  await page.click('#viewer-close');
  await page.click('#file-list tr[data-kind="converted"] button.view');
  await page.waitForSelector('#viewer[open]');
  await page.screenshot({ path: shot('web-vtt.png') });
  await page.click('#viewer-close');

  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  await page.screenshot({ path: shot('web-dark.png') });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);

  // The guidelines checked: the cues past a limit on the timeline and in the table.
  await page.select('#timecode', '');
  await page.click('#guidelines');
  await page.click('h1');
  await page.waitForFunction(() => localStorage.getItem('quorvale.guidelines') === '{}');
  const fast = path.join(h.tempDir('fast'), 'ep6.txt');
  fs.writeFileSync(fast, [
    '1 00;00;01;00 00;00;03;00 Where were you last night?',
    '2 00;00;03;10 00;00;04;00 At the harbour, waiting for a ferry that never came.',
    '3 00;00;05;00 00;00;07;00 Again?',
    '4 00;00;07;01 00;00;09;00 Every night this week.',
    '5 00;00;10;00 00;00;19;00 I know.',
    '',
  ].join('\r\n'));
  await choose(page, fast);
  await page.click('#file-list button.preview');
  await page.waitForSelector('#preview[data-cues]');
  await (await page.$('#preview')).screenshot({ path: shot('web-guidelines.png') });
  await page.click('#guidelines');

  await page.click('#frame-rate', { clickCount: 3 });
  await page.type('#frame-rate', '25x');
  await page.click('h1');
  await page.waitForSelector('#blocked:not([hidden])');
  await page.screenshot({ path: shot('web-wrong-option.png') });
  await page.close();

  // A run under way: each list takes a while to read here, so that the picture catches it.
  page = await open(wide);
  const many = path.join(h.tempDir('many'), 'season3');
  fs.mkdirSync(many);
  for (let i = 1; i <= 20; i++) fs.writeFileSync(path.join(many, `ep${String(i).padStart(2, '0')}.txt`), '1 00;00;01;00 00;00;02;00 x\r\n'.repeat(40000));
  await h.slowLargeReads(page, 200);
  await (await page.$('#choose-folder')).uploadFile(many);
  await page.waitForFunction(() => Number(document.getElementById('progress-count').textContent.split(' ')[0]) >= 7);
  await page.screenshot({ path: shot('web-running.png') });
  await page.click('#cancel');
  await h.waitForRun(page);
  await page.close();

  page = await browser.newPage();
  await page.setViewport(wide);
  await page.goto('file://' + path.join(h.webDir, 'index.html'), { waitUntil: 'load' });
  await page.waitForSelector('body[data-opened-as-file]');
  await page.screenshot({ path: shot('web-file.png') });
  await page.close();

  page = await open(phone);
  await page.screenshot({ path: shot('web-phone.png') });
  await choose(page, ...listsOf(kinds));
  await page.$eval('#results', (e) => e.scrollIntoView());
  await page.screenshot({ path: shot('web-phone-results.png') });
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
