// The small pieces of UTF-8 and UTF-16 that the converter and the file-name codec share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of s, with its code point in cp;
// 0 when s does not start with one. Well-formed as the Unicode standard's table has it: no overlong
// forms, no surrogates, nothing above U+10FFFF.
size_t DecodeUtf8Sequence(std::string_view s, char32_t& cp);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// Puts the UTF-8 bytes of a code point (at most U+10FFFF) at out, which has room for four; returns
// the end of what it put.
char* PutUtf8(char* out, char32_t cp);

// Appends a code point as one UTF-16 unit, or as a surrogate pair above U+FFFF.
void AppendUtf16(std::u16string& out, char32_t cp);

inline bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

inline bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

inline char32_t CombineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}
