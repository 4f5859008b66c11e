// Reads slices of a large list for the conversion's worker, on a thread of its own: the browser hands
// a file's bytes to the thread that asked for them only when that thread is free, so read by the
// conversion's worker they would wait for the core. Each request { id, file, start, end } is answered,
// in order, with { id, buffer } (moved, not copied), buffer null where the slice cannot be read.
const reader = new FileReaderSync();

onmessage = ({ data: { id, file, start, end } }) => {
  let buffer = null;
  try {
    buffer = reader.readAsArrayBuffer(file.slice(start, end));
  } catch {
    // The conversion's worker reads it again when the core needs it, and the core says why it fails.
  }
  postMessage({ id, buffer }, buffer ? [buffer] : []);
};
