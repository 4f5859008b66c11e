// Text between a conversion core and JavaScript: the core's UTF-16 strings read and written, and the
// code pages of its lists, read with the engine's TextDecoder: the core's imports
// decoder_open and decoder_decode (platform/wasm/host.h). The page's core and the npm package's both
// use this file, so that a list reads the same in each.
//
// memoryBuffer() gives the core's memory as it is at the call (the buffer moves when memory grows).
// Returns { decoders, imports }: the decoders opened so far, and the two imports to hand the core.
const utf16 = new TextDecoder('utf-16le');

// The core's text at ptr, units UTF-16 code units long, as a string.
export function readText(memory, ptr, units) {
  return utf16.decode(new Uint16Array(memory.buffer, ptr, units));
}

// Puts strings one after another into the core's buffer (exports.buffer makes room for that many
// units); returns their lengths in code units.
export function putText(exports, memory, strings) {
  const all = strings.join('');
  const ptr = exports.buffer(all.length);
  const view = new Uint16Array(memory.buffer, ptr, all.length);
  for (let i = 0; i < all.length; i++) view[i] = all.charCodeAt(i);
  return strings.map((s) => s.length);
}

export function codePageDecoders(memoryBuffer) {
  const decoders = [];
  const handles = new Map(); // a decoder's encoding -> its index in decoders
  const imports = {
    // The core opens a decoder each time an encoding is chosen (choosing one tries it) and never
    // closes one: one pair per encoding is kept and handed out again, so the list stays as short
    // as the list of code pages. -1 for a label the engine has no decoder for.
    decoder_open(ptr, n) {
      const label = String.fromCharCode(...new Uint8Array(memoryBuffer(), ptr, n));
      let lenient;
      try {
        lenient = new TextDecoder(label);
      } catch {
        return -1;
      }
      let handle = handles.get(lenient.encoding);
      if (handle === undefined) {
        handle = decoders.push({ fatal: new TextDecoder(label, { fatal: true }), lenient }) - 1;
        handles.set(lenient.encoding, handle);
      }
      return handle;
    },
    // Twice the units written, plus 1 when some bytes were no character (each became U+FFFD).
    decoder_decode(handle, ptr, n, outPtr, room) {
      const decoder = decoders[handle];
      const bytes = new Uint8Array(memoryBuffer(), ptr, n);
      let text;
      let invalid = 0;
      try {
        text = decoder.fatal.decode(bytes);
      } catch {
        text = decoder.lenient.decode(bytes);
        invalid = 1;
      }
      const units = Math.min(text.length, room);
      const out = new Uint16Array(memoryBuffer(), outPtr, units);
      for (let i = 0; i < units; i++) out[i] = text.charCodeAt(i);
      return units * 2 + invalid;
    },
  };
  return { decoders, imports };
}
