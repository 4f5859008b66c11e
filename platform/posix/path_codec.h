// File names on POSIX are bytes; the program holds them as UTF-16. The bytes are read as UTF-8, and
// every byte that is not part of a well-formed UTF-8 sequence (a stray continuation byte, a truncated
// sequence, an overlong form, an encoded surrogate, a code point above U+10FFFF, 0xC0, 0xC1, 0xF5..0xFF)
// becomes the lone surrogate U+DC00 + byte, that is U+DC80..U+DCFF. Encoding turns those back into
// their bytes, so every name that a listing yields names the same file again when it is opened.
#pragma once

#include "platform/cstring.h"

#include <string>
#include <string_view>

// The UTF-16 form of a native name or path. Never fails.
CString DecodeNativePath(std::string_view bytes);

// The native bytes of a name or path. false, with out emptied, when the text cannot name a file on
// this system: it holds U+0000 (the system would cut the name short there) or a surrogate that is
// neither half of a pair nor an escaped byte (U+D800..U+DC7F, U+DD00..U+DFFF). Such a name is refused
// rather than guessed at, so that no call ever reaches a file other than the one named. Callers report
// EINVAL.
bool EncodeNativePath(std::u16string_view text, std::string& out);

// The bytes to show for a path in a message: as EncodeNativePath, but a character that it would refuse
// is shown as U+FFFD. Never use the result to reach a file.
std::string NativePathForDisplay(std::u16string_view text);
