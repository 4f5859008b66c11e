// Runs of plain text, found and copied many units at a time. Subtitle text is nearly all ASCII
// without control characters; these loops do the bulk of the work of reading, translating and writing
// it, so where the processor has 16-byte vector registers (SSE2) they look at 16 bytes to a step,
// elsewhere at one unit.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline bool IsPlainAscii(char16_t c) {
    return c >= 0x0B && c <= 0x7F;
}

#if defined(__SSE2__)
// The steps below look at a block of 16 bytes at offset j and return a mask of where a run stops in
// it (0: nowhere). After the last whole block, the last block of the text is looked at once more,
// overlapping what was looked at already, so that the end of a short run needs no loop of its own.
// What the overlap looked at again holds no stop, and what it writes there again is the same.
template <typename Step> size_t RunOfBlocks(size_t n, size_t nBlock, Step step) {
    for (size_t j = 0; j + nBlock <= n; j += nBlock) {
        unsigned nStops = step(j);
        if (nStops != 0)
            return j + static_cast<size_t>(__builtin_ctz(nStops));
    }
    unsigned nStops = step(n - nBlock);
    return nStops != 0 ? n - nBlock + static_cast<size_t>(__builtin_ctz(nStops)) : n;
}
#endif

// Copies the units U+000B..U+007F at the start of text to out as bytes; returns how many. out must
// have room for n bytes: bytes past the run may be written too, and are written again by the caller.
inline size_t NarrowAsciiRun(const char16_t* text, size_t n, char* out) {
#if defined(__SSE2__)
    if (n >= 16) {
        // Sixteen units packed to sixteen bytes; a unit above 0xFF packs to 0xFF or 0x00, and a
        // signed compare below 0x0B catches those and every byte from 0x80 on.
        const __m128i limit = _mm_set1_epi8(0x0B);
        return RunOfBlocks(n, 16, [&](size_t j) {
            __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j));
            __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j + 8));
            __m128i bytes = _mm_packus_epi16(low, high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), bytes);
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, limit)));
        });
    }
#endif
    size_t i = 0;
    for (; i < n && IsPlainAscii(text[i]); i++)
        out[i] = static_cast<char>(text[i]);
    return i;
}

// Copies the ASCII bytes at the start of bytes to out as units; returns how many. out must have room
// for n units: units past the run may be written too, and are written again by the caller.
inline size_t WidenAsciiRun(const char* bytes, size_t n, char16_t* out) {
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i zero = _mm_setzero_si128();
        return RunOfBlocks(n, 16, [&](size_t j) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 8), _mm_unpackhi_epi8(chunk, zero));
            return static_cast<unsigned>(_mm_movemask_epi8(chunk));
        });
    }
#endif
    size_t i = 0;
    for (; i < n && static_cast<unsigned char>(bytes[i]) < 0x80; i++)
        out[i] = static_cast<char16_t>(bytes[i]);
    return i;
}

// The index of the first unit that is c1 or c2, or n.
inline size_t FindEitherUnit(const char16_t* text, size_t n, char16_t c1, char16_t c2) {
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i first = _mm_set1_epi16(static_cast<short>(c1));
        const __m128i second = _mm_set1_epi16(static_cast<short>(c2));
        // Eight units a block; the mask has two bits for each unit.
        size_t nAt = RunOfBlocks(n * 2, 16, [&](size_t j) {
            __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j / 2));
            __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, first), _mm_cmpeq_epi16(units, second));
            return static_cast<unsigned>(_mm_movemask_epi8(hits));
        });
        return nAt / 2;
    }
#endif
    size_t i = 0;
    while (i < n && text[i] != c1 && text[i] != c2)
        i++;
    return i;
}
