// The small pieces of UTF-8 and UTF-16 that the converter and the file-name codec share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// Appends the UTF-8 form of UTF-16 text; a surrogate that is not part of a pair becomes U+FFFD.
void AppendUtf8OfUtf16(std::string& out, std::u16string_view units);
// The same, but a surrogate that is not part of a pair keeps its value, in three bytes, as a code
// point would be written: exact, where the bytes only have to tell names apart or bring them back.
void AppendUtf8OfUtf16Exact(std::string& out, std::u16string_view units);

// Appends a code point as one UTF-16 unit, or as a surrogate pair above U+FFFF.
void AppendUtf16(std::u16string& out, char32_t cp);

inline bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

inline bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// How many of the first nUnits units of text to keep so that no character is cut in two: nUnits, or
// one less where that would keep the first half of a pair without its second; all of a shorter text.
inline size_t UnitsToKeep(std::u16string_view text, size_t nUnits) {
    if (nUnits >= text.size())
        return text.size();
    return nUnits > 0 && IsHighSurrogate(text[nUnits - 1]) ? nUnits - 1 : nUnits;
}

inline char32_t CombineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}

inline bool IsUtf8Continuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of s, with its code point in cp;
// 0 when s does not start with one. Well-formed as the Unicode standard's table has it: no overlong
// forms, no surrogates, nothing above U+10FFFF. Inline, as the readers call it for every character
// outside ASCII.
inline size_t DecodeUtf8Sequence(std::string_view s, char32_t& cp) {
    if (s.empty())
        return 0;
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
        if (!IsUtf8Continuation(at(i)))
            return 0;
    }
    char32_t v = b0 & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; i++)
        v = (v << 6) | (at(i) & 0x3F);
    cp = v;
    return len;
}

// Puts the UTF-8 bytes of a code point (at most U+10FFFF) at out, which has room for four; returns
// the end of what it put.
inline char* PutUtf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}
