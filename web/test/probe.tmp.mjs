import * as h from './harness.mjs';
import fs from 'node:fs';
const list = process.argv[2];
const server = await h.startServer();
const browser = await h.launchBrowser();
const page = await h.openPage(browser, server.origin);
page.on('console', (m) => console.log('console:', m.type(), m.text()));
const said = await h.watchParts(page);
await new Promise(r => setTimeout(r, 1000));
for (let i = 0; i < 1; i++) {
  await (await page.$('#choose-files')).uploadFile(list);
  await h.waitForRun(page);
  console.log(await page.$eval('#file-list', e => e.innerText.slice(0,300)));
  console.log(await page.$eval('#summary', e => e.textContent), await page.$eval('body', b => [b.dataset.runTime, b.dataset.convertTime]), await said());
}
const native = h.convertNatively(list);
const name = list.split('/').pop().replace('.txt', '.vtt');
const got = (await h.download(page, '#file-list a[download]')).get(name);
console.log('same', got.equals(fs.readFileSync(native.dir + '/' + name)), native.stdout.trim());
console.log(page.consoleErrors);
await browser.close(); await server.close();
