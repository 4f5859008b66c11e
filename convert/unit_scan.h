// Runs of plain text, found and copied many units at a time. Subtitle text is nearly all ASCII
// without control characters; these loops do the bulk of the work of reading, translating and writing
// it, so where the processor has 16-byte vector registers (SSE2) they look at 16 bytes to a step,
// elsewhere at one unit.
#pragma once

#include <cstddef>

// Copies the units U+000B..U+007F at the start of text to out as bytes; returns how many. out must
// have room for n bytes: bytes past the run may be written too.
size_t NarrowAsciiRun(const char16_t* text, size_t n, char* out);

// Copies the ASCII bytes at the start of bytes to out as units; returns how many. out must have room
// for n units: units past the run may be written too.
size_t WidenAsciiRun(const char* bytes, size_t n, char16_t* out);

// The index of the first unit that is c1 or c2, or n.
size_t FindEitherUnit(const char16_t* text, size_t n, char16_t c1, char16_t c2);
