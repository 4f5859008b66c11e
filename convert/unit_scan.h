// Runs of plain text, found and copied many units at a time. Subtitle text is nearly all ASCII
// without control characters; these loops do the bulk of the work of reading, translating and writing
// it, so where the processor has 16-byte vector registers (SSE2, or WebAssembly's SIMD in the web
// page's core) they look at 16 bytes to a step, elsewhere at one unit.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QUORVALE_BLOCKS 1
// The few block operations the loops below use, named once for each kind of vector register.
using Block = __m128i;
inline Block LoadBlock(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void StoreBlock(void* p, Block b) {
    _mm_storeu_si128(static_cast<__m128i*>(p), b);
}
inline Block SplatBytes(char c) {
    return _mm_set1_epi8(c);
}
inline Block SplatUnits(char16_t c) {
    return _mm_set1_epi16(static_cast<short>(c));
}
// Sixteen units to sixteen bytes, each saturated to 0x00..0xFF.
inline Block PackUnits(Block low, Block high) {
    return _mm_packus_epi16(low, high);
}
inline Block WidenLow(Block b) {
    return _mm_unpacklo_epi8(b, _mm_setzero_si128());
}
inline Block WidenHigh(Block b) {
    return _mm_unpackhi_epi8(b, _mm_setzero_si128());
}
inline Block SignedBytesBelow(Block b, Block limit) {
    return _mm_cmplt_epi8(b, limit);
}
inline Block EqualBytes(Block a, Block b) {
    return _mm_cmpeq_epi8(a, b);
}
inline Block EqualUnits(Block a, Block b) {
    return _mm_cmpeq_epi16(a, b);
}
inline Block Either(Block a, Block b) {
    return _mm_or_si128(a, b);
}
// The top bit of each byte, one bit a byte.
inline unsigned TopBits(Block b) {
    return static_cast<unsigned>(_mm_movemask_epi8(b));
}
#elif defined(__wasm_simd128__)
// The web page's core is built with -msimd128 (cmake/wasm32-wasi.cmake): the same steps as SSE2, one
// WebAssembly instruction each. The core converts the benchmark's UTF-16 list about a tenth faster
// with them (bench/README.md).
#include <wasm_simd128.h>
#define QUORVALE_BLOCKS 1
using Block = v128_t;
inline Block LoadBlock(const void* p) {
    return wasm_v128_load(p);
}
inline void StoreBlock(void* p, Block b) {
    wasm_v128_store(p, b);
}
inline Block SplatBytes(char c) {
    return wasm_i8x16_splat(static_cast<int8_t>(c));
}
inline Block SplatUnits(char16_t c) {
    return wasm_i16x8_splat(static_cast<int16_t>(c));
}
inline Block PackUnits(Block low, Block high) {
    return wasm_u8x16_narrow_i16x8(low, high);
}
inline Block WidenLow(Block b) {
    return wasm_u16x8_extend_low_u8x16(b);
}
inline Block WidenHigh(Block b) {
    return wasm_u16x8_extend_high_u8x16(b);
}
inline Block SignedBytesBelow(Block b, Block limit) {
    return wasm_i8x16_lt(b, limit);
}
inline Block EqualBytes(Block a, Block b) {
    return wasm_i8x16_eq(a, b);
}
inline Block EqualUnits(Block a, Block b) {
    return wasm_i16x8_eq(a, b);
}
inline Block Either(Block a, Block b) {
    return wasm_v128_or(a, b);
}
inline unsigned TopBits(Block b) {
    return wasm_i8x16_bitmask(b);
}
#endif

inline bool IsPlainAscii(char16_t c) {
    return c >= 0x0B && c <= 0x7F;
}

#if defined(QUORVALE_BLOCKS)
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
#if defined(QUORVALE_BLOCKS)
    if (n >= 16) {
        // Sixteen units packed to sixteen bytes; a unit above 0xFF packs to 0xFF or 0x00, and a
        // signed compare below 0x0B catches those and every byte from 0x80 on.
        const Block limit = SplatBytes(0x0B);
        return RunOfBlocks(n, 16, [&](size_t j) {
            Block bytes = PackUnits(LoadBlock(text + j), LoadBlock(text + j + 8));
            StoreBlock(out + j, bytes);
            return TopBits(SignedBytesBelow(bytes, limit));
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
#if defined(QUORVALE_BLOCKS)
    if (n >= 16) {
        return RunOfBlocks(n, 16, [&](size_t j) {
            Block chunk = LoadBlock(bytes + j);
            StoreBlock(out + j, WidenLow(chunk));
            StoreBlock(out + j + 8, WidenHigh(chunk));
            return TopBits(chunk);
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
#if defined(QUORVALE_BLOCKS)
    if (n >= 8) {
        const Block first = SplatUnits(c1);
        const Block second = SplatUnits(c2);
        // Eight units a block; the mask has two bits for each unit.
        size_t nAt = RunOfBlocks(n * 2, 16, [&](size_t j) {
            Block units = LoadBlock(text + j / 2);
            return TopBits(Either(EqualUnits(units, first), EqualUnits(units, second)));
        });
        return nAt / 2;
    }
#endif
    size_t i = 0;
    while (i < n && text[i] != c1 && text[i] != c2)
        i++;
    return i;
}

// The index of the first byte that is c1 or c2, or n. The ends of lines are found with it: one pass
// for both bytes, and in the web page's core 16 bytes a step where its C library's memchr takes 4.
inline size_t FindEitherByte(const char* bytes, size_t n, char c1, char c2) {
#if defined(QUORVALE_BLOCKS)
    if (n >= 16) {
        const Block first = SplatBytes(c1);
        const Block second = SplatBytes(c2);
        return RunOfBlocks(n, 16, [&](size_t j) {
            Block chunk = LoadBlock(bytes + j);
            return TopBits(Either(EqualBytes(chunk, first), EqualBytes(chunk, second)));
        });
    }
    size_t i = 0;
    while (i < n && bytes[i] != c1 && bytes[i] != c2)
        i++;
    return i;
#else
    // Without vector registers the C library's memchr, several bytes a step, runs far faster than a
    // loop that tests for both: c1 is looked for, then c2 before it.
    const void* pFirst = std::memchr(bytes, c1, n);
    size_t nEnd = pFirst ? static_cast<size_t>(static_cast<const char*>(pFirst) - bytes) : n;
    const void* pSecond = c2 != c1 ? std::memchr(bytes, c2, nEnd) : nullptr;
    return pSecond ? static_cast<size_t>(static_cast<const char*>(pSecond) - bytes) : nEnd;
#endif
}
