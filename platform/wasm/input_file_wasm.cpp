// CInputFile in the browser: the worker serves each read from the user's file, a slice at a time, so
// a list is never held whole in memory.
#include "platform/folder.h"
#include "platform/input_file.h"
#include "platform/wasm/host.h"

#include <algorithm>

struct CInputFile::Impl {
    unsigned long long nOffset = 0;
    ~Impl() { HostInputClose(); }
};

CInputFile::CInputFile() = default;
CInputFile::~CInputFile() = default;

bool CInputFile::Open(const CString& strPath) {
    Close();
    m_nLastError = 0;
    int32_t nError = HostInputOpen(strPath.Data(), strPath.Size());
    if (nError != 0) {
        m_nLastError = static_cast<unsigned long>(nError);
        return false;
    }
    m_pImpl = std::make_unique<Impl>();
    return true;
}

bool CInputFile::Open(const CFolder& folder, const CString& strName, bool) {
    return Open(folder.PathOf(strName));
}

// The page has no standard input: quorvale-convert alone reads one.
bool CInputFile::OpenStandardInput() {
    Close();
    m_nLastError = kHostNotFound;
    return false;
}

bool CInputFile::CanSeek() const {
    return m_pImpl != nullptr;
}

long long CInputFile::Read(void* buf, size_t n) {
    if (!m_pImpl) {
        m_nLastError = kHostFailed;
        return -1;
    }
    n = std::min<size_t>(n, size_t{1} << 30);
    int32_t nGot = HostInputRead(buf, n, static_cast<double>(m_pImpl->nOffset));
    if (nGot < 0) {
        m_nLastError = static_cast<unsigned long>(-nGot);
        return -1;
    }
    m_pImpl->nOffset += static_cast<unsigned long long>(nGot);
    return nGot;
}

bool CInputFile::Seek(unsigned long long nOffset) {
    if (!m_pImpl) {
        m_nLastError = kHostFailed;
        return false;
    }
    m_pImpl->nOffset = nOffset;
    return true;
}

void CInputFile::Close() {
    m_pImpl.reset();
}

bool CInputFile::IsOpen() const {
    return m_pImpl != nullptr;
}
