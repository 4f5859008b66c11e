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
