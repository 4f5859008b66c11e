// A plain zip writer: every file stored as it is (a .vtt is small, and stored entries need no
// library). The data is not read again: each entry brings its size and CRC-32, which the core
// counted while it wrote it.

const encoder = new TextEncoder();

function dosDateTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return { time, day };
}

// Whether entries ([{ name, size }]) make a zip without its 64-bit extension: at most 65,535 of them,
// each and the whole under 4 GiB. Cheap: nothing is read.
export function fitsStoredZip(entries) {
  if (entries.length > 0xffff) return false;
  let offset = 0;
  let centralSize = 0;
  for (const entry of entries) {
    const nameLength = encoder.encode(entry.name).length;
    if (entry.size >= 0xffffffff || offset >= 0xffffffff) return false;
    offset += 30 + nameLength + entry.size;
    centralSize += 46 + nameLength;
  }
  return offset + centralSize < 0xffffffff;
}

// entries: [{ name: 'season1/ep1.vtt', blob or bytes, size, crc }]. A Blob of the zip, or null when the
// entries do not fit one (see fitsStoredZip).
export function makeStoredZip(entries, date = new Date()) {
  if (!fitsStoredZip(entries)) return null;
  const { time, day } = dosDateTime(date);
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 10, true); // version needed: 1.0
    local.setUint16(6, 0x0800, true); // names in UTF-8
    local.setUint16(8, 0, true); // stored
    local.setUint16(10, time, true);
    local.setUint16(12, day, true);
    local.setUint32(14, entry.crc, true);
    local.setUint32(18, entry.size, true);
    local.setUint32(22, entry.size, true);
    local.setUint16(26, name.length, true);
    local.setUint16(28, 0, true);
    parts.push(local, name, entry.blob || entry.bytes);

    const head = new DataView(new ArrayBuffer(46));
    head.setUint32(0, 0x02014b50, true);
    head.setUint16(4, 0x0314, true); // made by: Unix, 2.0
    head.setUint16(6, 10, true);
    head.setUint16(8, 0x0800, true);
    head.setUint16(10, 0, true);
    head.setUint16(12, time, true);
    head.setUint16(14, day, true);
    head.setUint32(16, entry.crc, true);
    head.setUint32(20, entry.size, true);
    head.setUint32(24, entry.size, true);
    head.setUint16(28, name.length, true);
    head.setUint32(38, (0o100644 << 16) >>> 0, true); // a regular file, rw-r--r--
    head.setUint32(42, offset, true);
    central.push(head, name);
    offset += 30 + name.length + entry.size;
  }
  const centralSize = central.reduce((n, part) => n + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end], { type: 'application/zip' });
}

// The CRC-32 of two pieces of bytes one after the other, from the CRC of each and the length of the
// second: a .vtt converted in two parts, each counted as it was written, gets its zip entry's CRC
// without being read again.
//   The CRC register is shifted one bit at a time, and each step is linear over GF(2): a 32 x 32 bit
// matrix times the register. Running a piece of bytes through it from a start value s gives
// M^(8n) s ^ crc0(piece), where crc0 is what it gives from 0; the inversions before and after
// (~crc) cancel out of the XOR of two such runs. So crc(a b) = M^(8 |b|) crc(a) ^ crc(b): the first
// CRC carried over |b| zero bytes, then added to the second. M^(8 |b|) is made by squaring M, once for
// each bit of |b|.
export function crc32Combine(crcA, crcB, lengthB) {
  // A matrix is 32 columns, each a 32-bit word: column k is what bit k of the register becomes.
  const times = (matrix, vector) => {
    let sum = 0;
    for (let k = 0; vector !== 0; k++, vector >>>= 1) if (vector & 1) sum ^= matrix[k];
    return sum >>> 0;
  };
  const square = (matrix) => matrix.map((column) => times(matrix, column));
  // One zero bit: the register shifts right, and where bit 0 falls out, the polynomial comes in.
  let step = [0xedb88320];
  for (let k = 1; k < 32; k++) step.push((1 << (k - 1)) >>> 0);
  step = square(square(square(step))); // one zero byte
  let crc = crcA >>> 0;
  for (let n = lengthB; n > 0; n = Math.floor(n / 2)) {
    if (n % 2 === 1) crc = times(step, crc);
    step = square(step);
  }
  return (crc ^ crcB) >>> 0;
}
