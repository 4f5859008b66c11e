#include "convert/text_reader.h"

#include "convert/unit_scan.h"
#include "platform/utf8.h"

#include <bit>
#include <cstring>

namespace {

constexpr size_t kChunk = 64 * 1024;
// The longest 8-bit line held whole; a longer one is handed on in parts.
constexpr size_t kBufferSize = CSubtitleReader::kPartBytes;
constexpr size_t kMaxPartUnits = CSubtitleReader::kPartBytes / 2;
constexpr size_t kProbeLimit = 1024 * 1024;

// Windows-1252 for 0x80..0x9F; the five bytes the code page leaves undefined keep their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

unsigned Byte(std::string_view s, size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool IsUtf16Space(std::string_view b, size_t i, bool bLittleEndian) {
    return bLittleEndian ? (Byte(b, i) == 0x20 && Byte(b, i + 1) == 0x00)
                         : (Byte(b, i) == 0x00 && Byte(b, i + 1) == 0x20);
}

// Does the first unit after leading spaces hold the byte-order mark in this byte order?
bool StartsWithUtf16Mark(std::string_view b, bool bLittleEndian) {
    size_t i = 0;
    while (i + 1 < b.size() && IsUtf16Space(b, i, bLittleEndian))
        i += 2;
    if (i + 1 >= b.size())
        return false;
    return bLittleEndian ? (Byte(b, i) == 0xFF && Byte(b, i + 1) == 0xFE)
                         : (Byte(b, i) == 0xFE && Byte(b, i + 1) == 0xFF);
}

// True while the bytes are nothing but UTF-16 spaces in one byte order (or nothing at all).
bool IsAllUtf16Spaces(std::string_view b) {
    for (bool bLittle : {true, false}) {
        size_t i = 0;
        while (i + 1 < b.size() && IsUtf16Space(b, i, bLittle))
            i += 2;
        if (i + 1 >= b.size())
            return true;
    }
    return false;
}

} // namespace

TextEncoding ProbeEncoding(std::string_view leadingBytes) {
    if (StartsWithUtf16Mark(leadingBytes, true))
        return TextEncoding::Utf16Le;
    if (StartsWithUtf16Mark(leadingBytes, false))
        return TextEncoding::Utf16Be;
    return TextEncoding::EightBit;
}

size_t ValidUtf8Length(std::string_view bytes) {
    const size_t n = bytes.size();
    size_t i = 0;
    char32_t cp = 0;
    while (i < n) {
        // ASCII, nearly all of a subtitle list, is checked eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080u)
                break;
            i += 8;
        }
        if (i == n)
            break;
        size_t len = DecodeUtf8Sequence(std::string_view(bytes.data() + i, n - i), cp);
        if (len == 0)
            break;
        i += len;
    }
    return i;
}

bool IsValidUtf8(std::string_view bytes) {
    return ValidUtf8Length(bytes) == bytes.size();
}

namespace {

// Widens the ASCII bytes from bytes[i] on to units at p and returns where they end.
size_t WidenAscii(std::string_view bytes, size_t i, char16_t*& p) {
    size_t nRun = WidenAsciiRun(bytes.data() + i, bytes.size() - i, p);
    p += nRun;
    return i + nRun;
}

// Appends bytes as UTF-16 when they are well-formed UTF-8; false, with out as it was, when not.
bool AppendUtf8AsUtf16(std::u16string& out, std::string_view bytes) {
    const size_t nStart = out.size();
    const size_t n = bytes.size();
    out.resize(nStart + n); // never more units than bytes
    char16_t* p = out.data() + nStart;
    size_t i = 0;
    char32_t cp = 0;
    while (i < n) {
        i = WidenAscii(bytes, i, p);
        if (i == n)
            break;
        unsigned b = Byte(bytes, i);
        if (b < 0x80) {
            *p++ = static_cast<char16_t>(b);
            i++;
            continue;
        }
        size_t len = DecodeUtf8Sequence(std::string_view(bytes.data() + i, n - i), cp);
        if (len == 0) {
            out.resize(nStart);
            return false;
        }
        i += len;
        if (cp >= 0x10000) {
            *p++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *p++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *p++ = static_cast<char16_t>(cp);
        }
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return true;
}

void AppendWindows1252(std::u16string& out, std::string_view bytes) {
    size_t nStart = out.size();
    out.resize(nStart + bytes.size());
    char16_t* p = out.data() + nStart;
    for (size_t i = 0; i < bytes.size();) {
        i = WidenAscii(bytes, i, p);
        if (i == bytes.size())
            break;
        unsigned b = Byte(bytes, i++);
        *p++ = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
}

// A line that is UTF-8 as a whole is decoded as UTF-8, any other as Windows-1252. Decoding as UTF-8
// is tried first: it finds out whether the line is UTF-8 on the way, so most lines are read once.
void AppendEightBitLine(std::u16string& out, std::string_view bytes) {
    if (!AppendUtf8AsUtf16(out, bytes))
        AppendWindows1252(out, bytes);
}

// A part of a long line whose encoding is known.
void AppendEightBit(std::u16string& out, std::string_view bytes, bool bUtf8) {
    if (!bUtf8 || !AppendUtf8AsUtf16(out, bytes))
        AppendWindows1252(out, bytes); // Windows-1252 also where the file changed since it was scanned
}

// Where the 8-bit line that begins the bytes ends: at a line feed or at a 0x1A byte, which ends the
// input; bytes.size() when neither is there.
size_t FindEightBitLineEnd(std::string_view bytes) {
    return FindEitherByte(bytes.data(), bytes.size(), '\n', '\x1A');
}

// The offset of the first U+000A unit in bytes (an even offset), or npos.
size_t FindUtf16LineFeed(std::string_view bytes, bool bLittle) {
    size_t nFeedByte = bLittle ? 0 : 1;
    for (size_t i = nFeedByte; i < bytes.size();) {
        // A byte 0x0A, which may be half of some other unit.
        size_t at = i + FindEitherByte(bytes.data() + i, bytes.size() - i, '\n', '\n');
        if (at == bytes.size())
            break;
        size_t unit = at - nFeedByte;
        if (unit % 2 == 0 && unit + 1 < bytes.size() && bytes[unit + (1 - nFeedByte)] == 0)
            return unit;
        i = at + 1;
    }
    return std::string_view::npos;
}

void AppendUtf16Units(std::u16string& out, std::string_view bytes, bool bLittle) {
    size_t nUnits = bytes.size() / 2;
    size_t nStart = out.size();
    out.resize(nStart + nUnits);
    char16_t* p = out.data() + nStart;
    // Units in the machine's own byte order are a plain copy.
    if (bLittle == (std::endian::native == std::endian::little)) {
        std::memcpy(p, bytes.data(), nUnits * 2);
        return;
    }
    for (size_t i = 0; i < nUnits; i++) {
        unsigned first = Byte(bytes, 2 * i), second = Byte(bytes, 2 * i + 1);
        p[i] = static_cast<char16_t>(bLittle ? (first | (second << 8)) : ((first << 8) | second));
    }
}

} // namespace

CString DecodeEightBitLine(std::string_view bytes) {
    std::u16string out;
    AppendEightBitLine(out, bytes);
    return CString(std::move(out));
}

bool CSubtitleReader::SetCodePage(const CCodePage* pPage) {
    m_pCodePage = nullptr;
    if (pPage && !m_decoder.Open(*pPage))
        return false;
    m_pCodePage = pPage;
    return true;
}

// Bytes of an 8-bit line: as UTF-8 where bUtf8 and they are, else in the chosen code page, whose
// decoder tells of bytes that are no characters of it.
void CSubtitleReader::AppendInCodePage(std::u16string& out, std::string_view bytes, bool bUtf8,
                                       bool bLineStart) {
    if (bUtf8 && AppendUtf8AsUtf16(out, bytes))
        return;
    // The UTF-8 mark of a file whose first line is not UTF-8 after all is no text of the code page,
    // whose characters it would garble: it goes on as the mark, which the translation removes.
    static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (bLineStart && bytes.starts_with(kUtf8Mark)) {
        out += u'\uFEFF';
        bytes.remove_prefix(kUtf8Mark.size());
    }
    if (!m_decoder.Append(out, bytes))
        m_bForeignBytes = true;
}

bool CSubtitleReader::Open(const CString& strPath) {
    Reset();
    if (!m_file.Open(strPath)) {
        m_nLastError = m_file.LastError();
        return false;
    }
    return Probe();
}

bool CSubtitleReader::Open(const CFolder& folder, const CString& strName, bool bFollowLink) {
    Reset();
    if (!m_file.Open(folder, strName, bFollowLink)) {
        m_nLastError = m_file.LastError();
        return false;
    }
    return Probe();
}

bool CSubtitleReader::OpenStandardInput() {
    Reset();
    if (!m_file.OpenStandardInput()) {
        m_nLastError = m_file.LastError();
        return false;
    }
    return Probe();
}

bool CSubtitleReader::Open(CByteSource& source) {
    Reset();
    m_pSource = &source;
    return Probe();
}

void CSubtitleReader::Reset() {
    m_file.Close();
    m_pSource = nullptr;
    if (m_buffer.size() != kBufferSize)
        m_buffer.assign(kBufferSize, 0);
    m_nPos = m_nEnd = 0;
    m_nBufferOffset = 0;
    m_bEof = m_bInputEnded = m_bInLine = m_bForeignBytes = m_bFailed = m_bPartByPart = false;
}

// The input is open at its first byte: the probe.
bool CSubtitleReader::Probe() {
    // Read until the probe has a unit to look at: spaces in front of a UTF-16 mark are passed over.
    // A run of spaces longer than kProbeLimit is no subtitle list's start; the probe then decides on
    // what it has.
    while (!m_bEof && m_nEnd < kProbeLimit && IsAllUtf16Spaces(std::string_view(m_buffer.data(), m_nEnd))) {
        if (m_nEnd == m_buffer.size())
            m_buffer.resize(m_buffer.size() + kChunk);
        if (!FillBuffer()) {
            Close();
            return false;
        }
    }
    m_encoding = ProbeEncoding(std::string_view(m_buffer.data(), m_nEnd));
    return true;
}

// Moves what is still unread to the front and reads behind it as much as there is room for. false on
// a read error.
bool CSubtitleReader::FillBuffer() {
    if (m_bEof)
        return true;
    if (m_nPos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_nPos, m_nEnd - m_nPos);
        m_nBufferOffset += m_nPos;
        m_nEnd -= m_nPos;
        m_nPos = 0;
    }
    if (m_nEnd == m_buffer.size())
        return true;
    unsigned long nError = 0;
    long long n = m_pSource ? m_pSource->Read(m_buffer.data() + m_nEnd, m_buffer.size() - m_nEnd, nError)
                            : m_file.Read(m_buffer.data() + m_nEnd, m_buffer.size() - m_nEnd);
    if (n < 0) {
        m_bFailed = true;
        m_nLastError = m_pSource ? nError : m_file.LastError();
        return false;
    }
    if (n == 0)
        m_bEof = true;
    m_nEnd += static_cast<size_t>(n);
    return true;
}

// The next read starts at nOffset of the file, with nothing in the buffer.
bool CSubtitleReader::SeekTo(unsigned long long nOffset) {
    if (!m_file.Seek(nOffset)) {
        m_bFailed = true;
        m_nLastError = m_file.LastError();
        return false;
    }
    m_nPos = m_nEnd = 0;
    m_nBufferOffset = nOffset;
    m_bEof = false;
    return true;
}

bool CSubtitleReader::SkipToLineAfter(unsigned long long nOffset) {
    if (m_pSource || !m_file.CanSeek())
        return false;
    if (m_encoding != TextEncoding::EightBit)
        nOffset &= ~1ull; // units start at even offsets
    if (!SeekTo(nOffset))
        return false;
    m_bInputEnded = m_bInLine = false;
    // The line nOffset falls in is read and dropped.
    std::u16string part;
    bool bLineEnds = false;
    while (!bLineEnds && ReadPart(part, bLineEnds)) {
    }
    return !m_bFailed;
}

bool CSubtitleReader::ReadPart(std::u16string& part, bool& bLineEnds) {
    part.clear();
    bLineEnds = true;
    if (!m_bInLine)
        m_bForeignBytes = false; // a new line
    if (m_bFailed)
        return false;
    return m_encoding == TextEncoding::EightBit ? ReadEightBitPart(part, bLineEnds)
                                                : ReadUtf16Part(part, bLineEnds);
}

bool CSubtitleReader::ReadLine(CString& strLine) {
    std::u16string line, part;
    bool bLineEnds = false;
    if (!ReadPart(line, bLineEnds))
        return false;
    while (!bLineEnds && ReadPart(part, bLineEnds))
        line += part;
    strLine = CString(std::move(line));
    return !m_bFailed;
}

bool CSubtitleReader::ReadEightBitPart(std::u16string& part, bool& bLineEnds) {
    if (m_bInputEnded && !m_bInLine)
        return false;
    for (;;) {
        std::string_view unread = Unread();
        size_t nLength = FindEightBitLineEnd(unread);
        if (nLength < unread.size() || m_bEof) {
            // The line ends here: at its line feed, at a 0x1A byte or at the end of the file.
            bool bStop = nLength < unread.size() && unread[nLength] == '\x1A';
            if (m_bEof && nLength == unread.size())
                bStop = true;
            if (bStop) {
                // The text mode of the reader ends the input at 0x1A, as at the end of the file.
                m_bInputEnded = true;
                if (nLength == 0 && !m_bInLine)
                    return false;
            }
            m_nPos += bStop && nLength == unread.size() ? nLength : nLength + 1;
            std::string_view line = unread.substr(0, nLength);
            // CR LF is one line end.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (m_pCodePage)
                AppendInCodePage(part, line, !m_bInLine || m_bPartByPart || m_bLongLineUtf8, !m_bInLine);
            else if (m_bInLine && !m_bPartByPart)
                AppendEightBit(part, line, m_bLongLineUtf8);
            else
                AppendEightBitLine(part, line);
            m_bInLine = false;
            return true;
        }
        if (m_nPos > 0 || m_nEnd < m_buffer.size()) {
            if (!FillBuffer())
                return false;
            continue;
        }
        // The buffer is full and holds no line end: a long line, handed on in parts.
        if (!m_bInLine) {
            m_bPartByPart = m_pSource || !m_file.CanSeek();
            if (!m_bPartByPart && !ScanLongLine())
                return false;
            m_bInLine = true;
            m_bFirstPart = true;
            continue;
        }
        bool bUtf8 = m_bLongLineUtf8;
        if (m_bPartByPart) {
            // UTF-8 when all but a sequence that the next part may complete is UTF-8.
            size_t nValid = ValidUtf8Length(unread);
            bUtf8 = unread.size() - nValid < 4;
        }
        // Up to the last whole UTF-8 sequence or character of the code page; one cut at the buffer's
        // end goes with the next part.
        size_t nTake = bUtf8         ? ValidUtf8Length(unread)
                       : m_pCodePage ? WholeCharacters(*m_pCodePage, unread)
                                     : unread.size();
        if (nTake == 0)
            nTake = unread.size(); // the file changed since it was scanned: take what is there
        if (m_pCodePage)
            AppendInCodePage(part, unread.substr(0, nTake), bUtf8, m_bFirstPart);
        else
            AppendEightBit(part, unread.substr(0, nTake), bUtf8);
        m_bFirstPart = false;
        m_nPos += nTake;
        bLineEnds = false;
        return true;
    }
}

// Whether a line is UTF-8 depends on all of its bytes. A line longer than the buffer is read through
// once to learn it, without being kept, and then read again from its start, in parts.
bool CSubtitleReader::ScanLongLine() {
    unsigned long long nLineStart = m_nBufferOffset + m_nPos;
    m_bLongLineUtf8 = true;
    for (;;) {
        std::string_view unread = Unread();
        size_t nLength = FindEightBitLineEnd(unread);
        bool bLineEnds = nLength < unread.size() || m_bEof;
        std::string_view bytes = unread.substr(0, nLength);
        size_t nValid = ValidUtf8Length(bytes);
        // What is left is either not UTF-8 or a sequence that the next read completes.
        if (nValid < bytes.size() && (bLineEnds || bytes.size() - nValid >= 4)) {
            m_bLongLineUtf8 = false;
            break;
        }
        if (bLineEnds)
            break;
        m_nPos += nValid;
        if (!FillBuffer())
            return false;
    }
    return SeekTo(nLineStart) && FillBuffer();
}

bool CSubtitleReader::ReadUtf16Part(std::u16string& part, bool& bLineEnds) {
    const bool bLittle = m_encoding == TextEncoding::Utf16Le;
    for (;;) {
        std::string_view unread = Unread();
        size_t nRoom = kMaxPartUnits - part.size();
        std::string_view window = unread.substr(0, std::min(unread.size() & ~size_t{1}, 2 * nRoom));
        size_t nFeed = FindUtf16LineFeed(window, bLittle);
        if (nFeed != std::string_view::npos) {
            AppendUtf16Units(part, window.substr(0, nFeed), bLittle);
            m_nPos += nFeed + 2;
            m_bInLine = false;
            return true;
        }
        AppendUtf16Units(part, window, bLittle);
        m_nPos += window.size();
        if (part.size() == kMaxPartUnits) {
            // The part is full: it ends the line only when the line feed comes next.
            if (!PeekUtf16LineEnd(bLineEnds))
                return false;
            m_bInLine = !bLineEnds;
            return true;
        }
        if (m_bEof) {
            // A final odd byte is not a unit and is dropped.
            m_nPos = m_nEnd;
            if (part.empty() && !m_bInLine)
                return false;
            m_bInLine = false;
            return true;
        }
        if (!FillBuffer())
            return false;
    }
}

// After a full part: is the next unit the line feed (which is then read) or the end of the file?
bool CSubtitleReader::PeekUtf16LineEnd(bool& bLineEnds) {
    const bool bLittle = m_encoding == TextEncoding::Utf16Le;
    if (m_nEnd - m_nPos < 2 && !FillBuffer())
        return false;
    std::string_view unread = Unread();
    if (unread.size() < 2) {
        m_nPos = m_nEnd;
        bLineEnds = true;
        return true;
    }
    bLineEnds = FindUtf16LineFeed(unread.substr(0, 2), bLittle) == 0;
    if (bLineEnds)
        m_nPos += 2;
    return true;
}
