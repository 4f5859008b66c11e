// CFileFind in the browser. The page lists the folders the user hands it itself (the browser gives it
// the entries) and hands the core one file at a time, so nothing here is ever listed.
#include "platform/file_find.h"
#include "platform/wasm/host.h"

struct CFileFind::Impl {};

CFileFind::CFileFind() = default;
CFileFind::~CFileFind() = default;

BOOL CFileFind::FindFile(const CString&, DWORD) {
    m_nLastError = kHostNotFound;
    return FALSE;
}

BOOL CFileFind::FindIn(const CFolder&, const CString&) {
    m_nLastError = kHostNotFound;
    return FALSE;
}

BOOL CFileFind::IsLink() const {
    return FALSE;
}

unsigned long CFileFind::GetFollowError() const {
    return 0;
}

BOOL CFileFind::FindNextFile() {
    return FALSE;
}

void CFileFind::Close() {}

BOOL CFileFind::IsDots() const {
    return FALSE;
}

BOOL CFileFind::MatchesMask(DWORD) const {
    return FALSE;
}

CString CFileFind::GetFileName() const {
    return CString();
}

CString CFileFind::GetFilePath() const {
    return CString();
}

CString CFileFind::GetFileTitle() const {
    return CString();
}

CString CFileFind::GetRoot() const {
    return CString();
}
