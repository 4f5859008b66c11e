// COutputFile in the browser: the worker gathers what is written and keeps it only when the output is
// committed, so nothing half-written reaches a download or the user's folder.
#include "platform/folder.h"
#include "platform/output_file.h"
#include "platform/wasm/host.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// CRC-32 of the zip format, which the page's "all as one .zip" needs for each .vtt. It is counted
// here, as the bytes are written, because the module does it in about half the time the worker's
// JavaScript took (35 against 70 ms for the benchmark's 400,000-cue list, and more on a first run,
// before the JavaScript is optimised): eight bytes a step, with eight tables of 256.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (size_t t = 1; t < 8; t++) {
        for (size_t n = 0; n < 256; n++)
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    }
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

uint32_t UpdateCrc32(uint32_t nCrc, const unsigned char* p, size_t n) {
    const CrcTables& t = kCrcTables;
    uint32_t c = ~nCrc;
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t nLow = 0;
        uint32_t nHigh = 0;
        std::memcpy(&nLow, p, 4); // WebAssembly is little-endian
        std::memcpy(&nHigh, p + 4, 4);
        nLow ^= c;
        c = t[7][nLow & 0xFF] ^ t[6][(nLow >> 8) & 0xFF] ^ t[5][(nLow >> 16) & 0xFF] ^ t[4][nLow >> 24] ^
            t[3][nHigh & 0xFF] ^ t[2][(nHigh >> 8) & 0xFF] ^ t[1][(nHigh >> 16) & 0xFF] ^ t[0][nHigh >> 24];
    }
    for (; n > 0; p++, n--)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace

struct COutputFile::Impl {
    uint32_t nCrc = 0;
    bool bCommitted = false;
    ~Impl() {
        if (!bCommitted)
            HostOutputDiscard();
    }
};

COutputFile::COutputFile() = default;
COutputFile::~COutputFile() = default;

bool COutputFile::Create(const CString& strTargetPath) {
    Discard();
    m_nLastError = 0;
    int32_t nError = HostOutputCreate(strTargetPath.Data(), strTargetPath.Size());
    if (nError != 0) {
        m_nLastError = static_cast<unsigned long>(nError);
        return false;
    }
    m_pImpl = std::make_unique<Impl>();
    return true;
}

bool COutputFile::Create(const CFolder& folder, const CString& strName, bool /*bFollowLink*/) {
    return Create(folder.PathOf(strName));
}

bool COutputFile::Write(const void* data, size_t n) {
    if (!m_pImpl) {
        m_nLastError = kHostFailed;
        return false;
    }
    m_pImpl->nCrc = UpdateCrc32(m_pImpl->nCrc, static_cast<const unsigned char*>(data), n);
    int32_t nError = HostOutputWrite(data, n);
    if (nError != 0) {
        m_nLastError = static_cast<unsigned long>(nError);
        return false;
    }
    return true;
}

bool COutputFile::Commit() {
    if (!m_pImpl) {
        m_nLastError = kHostFailed;
        return false;
    }
    int32_t nError = HostOutputCommit(m_pImpl->nCrc);
    if (nError != 0) {
        m_nLastError = static_cast<unsigned long>(nError);
        m_pImpl.reset(); // discards it
        return false;
    }
    m_pImpl->bCommitted = true;
    m_pImpl.reset();
    return true;
}

void COutputFile::Discard() {
    m_pImpl.reset();
}

bool CanReplaceTarget(const CString&, unsigned long& nError) {
    nError = 0;
    return true;
}

bool CanReplaceTarget(const CFolder&, const CString&, unsigned long& nError, bool) {
    nError = 0;
    return true;
}

// The page ends a conversion by ending the worker: nothing of an unfinished output was kept.
void RemoveUnfinishedOutputOnInterrupt() {}

// The page's outputs are the host's: nothing of ours is left in a folder.
bool IsTemporaryOutputName(const CString&) {
    return false;
}

bool RemoveAbandonedOutput(const CFolder&, const CString&) {
    return false;
}
