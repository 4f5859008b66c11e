// What the WebAssembly core asks of the page's worker that hosts it: the bytes of the list being
// converted and a place for the .vtt it makes. Each is a function the worker passes in when it
// instantiates the module (import module "quorvale"). Strings are UTF-16, given as a pointer into the
// module's memory and a count of code units.
#pragma once

#include <cstddef>
#include <cstdint>

// Error codes the host returns, negated where a count is returned too. DescribeSystemError knows them.
enum HostError : int32_t {
    kHostNotFound = 1,    // the file is gone (NotFoundError)
    kHostNotReadable = 2, // the browser may not read or write it (NotReadableError, NotAllowedError)
    kHostNoSpace = 3,     // QuotaExceededError
    kHostFailed = 4,      // any other error of the file's reading or writing
    kHostIsFolder = 5,    // a folder stands where the file should be (TypeMismatchError)
};

#define QUORVALE_HOST_IMPORT(name) __attribute__((import_module("quorvale"), import_name(name)))

extern "C" {
// Opens the input file of that path: 0, or a HostError.
QUORVALE_HOST_IMPORT("input_open") int32_t HostInputOpen(const char16_t* pPath, size_t nUnits);
// Reads up to n bytes at nOffset into buf: the count read (0 at the end), or a negated HostError.
QUORVALE_HOST_IMPORT("input_read") int32_t HostInputRead(void* buf, size_t n, double nOffset);
QUORVALE_HOST_IMPORT("input_close") void HostInputClose();

// Begins the output of that path; nothing of it is kept until output_commit. 0, or a HostError.
QUORVALE_HOST_IMPORT("output_create") int32_t HostOutputCreate(const char16_t* pPath, size_t nUnits);
QUORVALE_HOST_IMPORT("output_write") int32_t HostOutputWrite(const void* data, size_t n);
// Keeps the output; nCrc is the CRC-32 (as zip counts it) of all that was written.
QUORVALE_HOST_IMPORT("output_commit") int32_t HostOutputCommit(uint32_t nCrc);
QUORVALE_HOST_IMPORT("output_discard") void HostOutputDiscard();

// A decoder of the browser (TextDecoder) for the encoding of that label: a handle, or -1 when the
// browser has none.
QUORVALE_HOST_IMPORT("decoder_open") int32_t HostDecoderOpen(const char* pLabel, size_t nBytes);
// Decodes n bytes as whole characters into at most nRoom UTF-16 units at pOut, keeping nothing for
// the next call: twice the count of units written, plus 1 when some bytes were no character (each
// became U+FFFD).
QUORVALE_HOST_IMPORT("decoder_decode")
int32_t HostDecoderDecode(int32_t nHandle, const void* pBytes, size_t n, char16_t* pOut, size_t nRoom);
}
