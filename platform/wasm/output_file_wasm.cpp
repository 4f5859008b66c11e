// COutputFile in the browser: the worker gathers what is written and keeps it only when the output is
// committed, so nothing half-written reaches a download or the user's folder.
#include "platform/folder.h"
#include "platform/output_file.h"
#include "platform/wasm/host.h"

struct COutputFile::Impl {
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

bool COutputFile::Create(const CFolder& folder, const CString& strName) {
    return Create(folder.PathOf(strName));
}

bool COutputFile::Write(const void* data, size_t n) {
    if (!m_pImpl) {
        m_nLastError = kHostFailed;
        return false;
    }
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
    int32_t nError = HostOutputCommit();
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

bool CanReplaceTarget(const CFolder&, const CString&, unsigned long& nError) {
    nError = 0;
    return true;
}

// The page ends a conversion by ending the worker: nothing of an unfinished output was kept.
void RemoveUnfinishedOutputOnInterrupt() {}
