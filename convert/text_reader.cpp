#include "convert/text_reader.h"

#include "platform/utf8.h"

#include <cstring>

namespace {

constexpr size_t kChunk = 64 * 1024;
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

bool IsValidUtf8(std::string_view bytes) {
    char32_t cp = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t len = DecodeUtf8Sequence(bytes.substr(i), cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

CString DecodeEightBitLine(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    if (IsValidUtf8(bytes)) {
        char32_t cp = 0;
        for (size_t i = 0; i < bytes.size();) {
            i += DecodeUtf8Sequence(bytes.substr(i), cp);
            AppendUtf16(out, cp);
        }
        return CString(std::move(out));
    }
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned b = Byte(bytes, i);
        out += (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return CString(std::move(out));
}

bool CSubtitleReader::Open(const CString& strPath) {
    m_buffer.assign(kChunk, 0);
    m_nPos = m_nEnd = 0;
    m_bEof = m_bInputEnded = m_bFailed = false;
    if (!m_file.Open(strPath)) {
        m_nLastError = m_file.LastError();
        return false;
    }
    // Read until the probe has a unit to look at: spaces in front of a UTF-16 mark are passed over.
    // A run of spaces longer than kProbeLimit is no subtitle list's start; the probe then decides on
    // what it has.
    while (!m_bEof && m_nEnd < kProbeLimit && IsAllUtf16Spaces(std::string_view(m_buffer.data(), m_nEnd))) {
        if (!FillBuffer()) {
            m_file.Close();
            return false;
        }
    }
    m_encoding = ProbeEncoding(std::string_view(m_buffer.data(), m_nEnd));
    return true;
}

// Appends the next chunk of the file behind what is still unread. false on a read error.
bool CSubtitleReader::FillBuffer() {
    if (m_bEof)
        return true;
    if (m_nPos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_nPos, m_nEnd - m_nPos);
        m_nEnd -= m_nPos;
        m_nPos = 0;
    }
    if (m_buffer.size() - m_nEnd < kChunk)
        m_buffer.resize(m_nEnd + kChunk);
    long long n = m_file.Read(m_buffer.data() + m_nEnd, kChunk);
    if (n < 0) {
        m_bFailed = true;
        m_nLastError = m_file.LastError();
        return false;
    }
    if (n == 0)
        m_bEof = true;
    m_nEnd += static_cast<size_t>(n);
    return true;
}

bool CSubtitleReader::ReadLine(CString& strLine) {
    if (m_bFailed)
        return false;
    return m_encoding == TextEncoding::EightBit ? ReadEightBitLine(strLine) : ReadUtf16Line(strLine);
}

bool CSubtitleReader::ReadEightBitLine(CString& strLine) {
    if (m_bInputEnded)
        return false;
    m_line8.clear();
    for (;;) {
        const char* begin = m_buffer.data() + m_nPos;
        size_t avail = m_nEnd - m_nPos;
        size_t i = 0;
        while (i < avail && begin[i] != '\n' && begin[i] != '\x1A')
            i++;
        m_line8.append(begin, i);
        m_nPos += i;
        if (i < avail) {
            char stop = begin[i];
            m_nPos++;
            if (stop == '\x1A') {
                // The text mode of the reader ends the input at this byte.
                m_bInputEnded = true;
                if (m_line8.empty())
                    return false;
            }
            break;
        }
        if (m_bEof) {
            if (m_line8.empty())
                return false;
            break;
        }
        if (!FillBuffer())
            return false;
    }
    // CR LF is one line end.
    if (!m_line8.empty() && m_line8.back() == '\r')
        m_line8.pop_back();
    strLine = DecodeEightBitLine(m_line8);
    return true;
}

bool CSubtitleReader::ReadUtf16Line(CString& strLine) {
    const bool bLittle = m_encoding == TextEncoding::Utf16Le;
    std::u16string line;
    bool bAny = false;
    for (;;) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_buffer.data());
        while (m_nPos + 1 < m_nEnd) {
            char16_t unit = bLittle ? static_cast<char16_t>(p[m_nPos] | (p[m_nPos + 1] << 8))
                                    : static_cast<char16_t>((p[m_nPos] << 8) | p[m_nPos + 1]);
            m_nPos += 2;
            bAny = true;
            if (unit == u'\n') {
                strLine = CString(std::move(line));
                return true;
            }
            line += unit;
        }
        if (m_bEof) {
            // A final odd byte is not a unit and is dropped.
            m_nPos = m_nEnd;
            if (!bAny)
                return false;
            strLine = CString(std::move(line));
            return true;
        }
        if (!FillBuffer())
            return false;
    }
}
