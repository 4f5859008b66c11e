#include "platform/posix/path_codec.h"

#include <cstdint>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;

bool IsContinuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

// The length of the well-formed UTF-8 sequence at the start of s (1..4) and its code point; 0 when
// the first byte does not start one. The ranges are those of the Unicode standard's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t DecodeOne(std::string_view s, char32_t& cp) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = at(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong below U+0800
        else if (b0 == 0xED)
            hi = 0x9F; // U+D800..U+DFFF
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90; // overlong below U+10000
        else if (b0 == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    if (at(1) < lo || at(1) > hi)
        return 0;
    for (size_t i = 2; i < len; i++) {
        if (!IsContinuation(at(i)))
            return 0;
    }
    char32_t v = b0 & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; i++)
        v = (v << 6) | (at(i) & 0x3F);
    cp = v;
    return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Shared by the exact and the display encoding; a refused unit goes to pszRefused, or fails the call
// when that is null.
bool Encode(std::u16string_view text, std::string& out, const char* pszRefused) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            i++;
            continue;
        }
        if (c >= kEscapeFirst && c <= kEscapeLast) {
            out += static_cast<char>(c - kEscapeBase);
            continue;
        }
        if (c == 0 || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            if (!pszRefused) {
                out.clear();
                return false;
            }
            out += pszRefused;
            continue;
        }
        AppendUtf8(out, c);
    }
    return true;
}

} // namespace

CString DecodeNativePath(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        size_t len = DecodeOne(bytes, cp);
        if (len == 0) {
            // Only this byte is escaped: the bytes after it are looked at again on their own.
            out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
            continue;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        bytes.remove_prefix(len);
    }
    return CString(std::move(out));
}

bool EncodeNativePath(std::u16string_view text, std::string& out) {
    return Encode(text, out, nullptr);
}

std::string NativePathForDisplay(std::u16string_view text) {
    std::string out;
    Encode(text, out, "\xEF\xBF\xBD");
    return out;
}
