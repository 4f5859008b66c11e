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

// Copies the units U+000B..U+007F at the start of text to out as bytes; returns how many. out must
// have room for n bytes: bytes past the run may be written too.
inline size_t NarrowAsciiRun(const char16_t* text, size_t n, char* out) {
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen units packed to sixteen bytes; a unit above 0xFF packs to 0xFF or 0x00, and a signed
    // compare below 0x0B catches those and every byte from 0x80 on.
    const __m128i limit = _mm_set1_epi8(0x0B);
    for (; i + 16 <= n; i += 16) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 8));
        __m128i bytes = _mm_packus_epi16(low, high);
        int nStops = _mm_movemask_epi8(_mm_cmplt_epi8(bytes, limit));
        // All sixteen bytes are stored; those from the first that is not plain ASCII on are written
        // again by the caller, within the room it keeps for the sixteen units.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        if (nStops != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(nStops)));
    }
#endif
    for (; i < n && IsPlainAscii(text[i]); i++)
        out[i] = static_cast<char>(text[i]);
    return i;
}

// Copies the ASCII bytes at the start of bytes to out as units; returns how many. out must have room
// for n units: units past the run may be written too.
inline size_t WidenAsciiRun(const char* bytes, size_t n, char16_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        int nHigh = _mm_movemask_epi8(chunk);
        // As above: units from the first byte that is not ASCII on are written again by the caller.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
        if (nHigh != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(nHigh)));
    }
#endif
    for (; i < n && static_cast<unsigned char>(bytes[i]) < 0x80; i++)
        out[i] = static_cast<char16_t>(bytes[i]);
    return i;
}

// The index of the first unit that is c1 or c2, or n.
inline size_t FindEitherUnit(const char16_t* text, size_t n, char16_t c1, char16_t c2) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(c1));
    const __m128i second = _mm_set1_epi16(static_cast<short>(c2));
    for (; i + 8 <= n; i += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, first), _mm_cmpeq_epi16(units, second));
        int nHits = _mm_movemask_epi8(hits);
        if (nHits != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(nHits))) / 2;
    }
#endif
    for (; i < n; i++) {
        if (text[i] == c1 || text[i] == c2)
            return i;
    }
    return n;
}
