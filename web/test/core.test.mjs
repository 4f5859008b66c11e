// The core's host outside the browser: what happens to a conversion that traps.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Core } from '../core.mjs';
import * as h from './harness.mjs';

test('a trap ends its file with a message; the module starts again with the same options', async () => {
  const core = new Core(new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'))));
  assert.ok(core.setFrameRate('25'));
  const list = fs.readFileSync(path.join(h.repo, 'examples/season1/ep1.txt'));
  const read = (offset, n) => list.subarray(offset, offset + n);
  const before = core.convert('ep1.txt', 'ep1.vtt', read);

  // Memory runs out inside the module (it may not grow past 64 MiB): a name of 40 million characters
  // does not fit, and the module traps.
  const huge = 'x'.repeat(40e6);
  const trapped = core.convert(huge, 'ep1.vtt', read);
  assert.equal(trapped.converted, false);
  assert.equal(trapped.vtt, null);
  assert.ok(trapped.failure.startsWith('cannot convert xxx') && trapped.failure.endsWith(': out of memory'));

  const after = core.convert('ep1.txt', 'ep1.vtt', read);
  assert.ok(after.converted);
  const native = h.convertNatively(path.join(h.repo, 'examples/season1/ep1.txt'), ['--frame-rate', '25']);
  const expected = fs.readFileSync(path.join(native.dir, 'ep1.vtt'));
  assert.ok(Buffer.from(before.vtt.bytes).equals(expected));
  assert.ok(Buffer.from(after.vtt.bytes).equals(expected));
});

test('choosing encodings again and again keeps one decoder for each', () => {
  const core = new Core(new WebAssembly.Module(fs.readFileSync(path.join(h.webDir, 'quorvale_core.wasm'))));
  const pages = core.codePages();
  assert.ok(pages.length > 1);
  // (Node may know fewer of them than a browser: those it does not know are simply refused.)
  for (let round = 0; round < 50; round++) for (const name of pages) core.setEncoding(name);
  assert.ok(core.setEncoding('windows-1252'));
  assert.ok(core.decoders.length <= pages.length, `${core.decoders.length} decoders for ${pages.length} code pages`);
});
