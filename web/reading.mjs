// A large list read a slice at a time while the core converts the slices before, as the page's worker
// and the part worker (part.mjs) both read one: the slices come from a worker of their own (reader.mjs).

// Each read of the file costs a round trip to the browser's file thread (about 4 ms in headless
// Chromium here, on top of 2-3 ms a megabyte), so a large list is read in slices of some megabytes;
// the first is smaller, as the conversion waits for it.
const FIRST_SLICE_BYTES = 2 << 20;
const SLICE_BYTES = 8 << 20;
const SLICES_AHEAD = 2;
// A part of a list converted from the middle reads the list's head first: the core learns the
// encoding there. It rarely reads more of it; what it does is read there and then.
const HEAD_BYTES = 128 << 10;

let syncReader = null;

// The core converts what is in hand in steps, and between them the worker takes the slices that the
// reader has read meanwhile. The reads then cost the conversion almost nothing, where made as the core
// asked for them they took a third of its time. A read outside the slices in hand (a long line looked
// at twice) is made there and then.
//   from: where the conversion starts reading (0, or a part's byte in the middle; its head at 0 is
// read first). onRead(end) is told how far the slices reach.
//   The source: read(offset, n) for the core; held, the end of the bytes in hand from `from` on (the
// core converts up to there; Infinity: all); more(), a promise of more held bytes. readUpTo(byte)
// reads no slice ahead from that byte on (one the core waits for is still read); readOn() reads
// ahead again.
export function readingAhead(file, onRead, from = 0) {
  const slices = []; // { start, bytes }: the one being converted, and any after it
  let aside = null; // { start, bytes }: read there and then, outside the slices
  const coming = []; // promises of the slices asked for, in order
  let nextStart = from;
  let readLimit = Infinity;
  const ask = (start, end) => coming.push(readSlice(file, start, end).then((buffer) => buffer && { start, bytes: new Uint8Array(buffer) }));
  const askNext = () => {
    const start = nextStart;
    nextStart = Math.min(file.size, start + (start === from ? FIRST_SLICE_BYTES : SLICE_BYTES));
    ask(start, nextStart);
  };
  const askAhead = () => {
    while (coming.length < SLICES_AHEAD && nextStart < Math.min(file.size, readLimit)) askNext();
  };
  if (from > 0) ask(0, Math.min(HEAD_BYTES, from));
  askAhead();
  const source = {
    held: 0,
    read(offset, n) {
      while (slices.length > 1 && offset >= slices[1].start) slices.shift();
      const within = (s) => s && offset >= s.start && offset < s.start + s.bytes.length;
      let slice = slices.find(within) || (within(aside) ? aside : null);
      if (!slice) {
        if (offset >= file.size) return new Uint8Array(0);
        syncReader ??= new FileReaderSync();
        // The browser's error, if any, is thrown here: the core then says "cannot read" in its words.
        aside = { start: offset, bytes: new Uint8Array(syncReader.readAsArrayBuffer(file.slice(offset, offset + Math.max(n, SLICE_BYTES)))) };
        slice = aside;
      }
      // Never more than asked for: the core has room for n bytes.
      return slice.bytes.subarray(offset - slice.start, Math.min(slice.bytes.length, offset - slice.start + n));
    },
    // Waits for the next slice, and asks for the one after those under way.
    async more() {
      if (coming.length === 0 && nextStart < file.size) askNext(); // the core waits for it
      const slice = coming.length > 0 ? await coming.shift() : null;
      askAhead();
      // A slice that could not be read (or a reader that did not start) is read again when the core
      // needs it, and fails there: the rest is converted in one step, read as the core asks for it.
      if (!slice) {
        source.held = Infinity;
        return;
      }
      slices.push(slice);
      if (slice.start < from) return; // the head
      const end = slice.start + slice.bytes.length;
      source.held = end >= file.size ? Infinity : end;
      onRead(end);
    },
    readUpTo(byte) {
      readLimit = byte;
    },
    readOn() {
      readLimit = Infinity;
      askAhead();
    },
  };
  return source;
}

// The reader's worker, started for the first large list (or before: startReader); a promise of the
// bytes of each slice asked, or of null where it could not be read (the core's own read of it then
// says why).
let sliceReader = null;
const slicesWaiting = new Map(); // id -> resolve
let lastSliceId = 0;
export function startReader() {
  if (!sliceReader) {
    sliceReader = new Worker(new URL('reader.mjs', import.meta.url), { type: 'module' });
    sliceReader.onmessage = ({ data: { id, buffer } }) => {
      slicesWaiting.get(id)(buffer);
      slicesWaiting.delete(id);
    };
    // A reader that cannot start (its script not loaded) reads nothing: no slice waited for comes,
    // and the next list starts another.
    sliceReader.onerror = (event) => {
      event.preventDefault();
      for (const resolve of slicesWaiting.values()) resolve(null);
      slicesWaiting.clear();
      sliceReader = null;
    };
  }
}

function readSlice(file, start, end) {
  startReader();
  const id = ++lastSliceId;
  sliceReader.postMessage({ id, file, start, end });
  return new Promise((resolve) => slicesWaiting.set(id, resolve));
}
