// CFolder in the browser: a folder is the part of a name before its last "/", as the page names files
// by their paths in what the user chose. The browser hands the page a tree, with no links in it, and
// the page hands the core one file at a time, so holding a folder holds nothing.
#include "platform/folder.h"
#include "platform/wasm/host.h"

struct CFolder::Impl {};

CFolder::CFolder() = default;
CFolder::~CFolder() = default;

bool CFolder::Open(const CString& strPath) {
    m_pImpl = std::make_unique<Impl>();
    m_strRoot = strPath.IsEmpty() || IsPathSeparator(strPath[strPath.Size() - 1]) ? strPath : strPath + u'/';
    m_nLastError = 0;
    return true;
}

bool CFolder::OpenParentOf(const CString& strPath, CString& strName) {
    int nSep = strPath.ReverseFind(u'/');
    strName = strPath.Mid(nSep + 1);
    m_pImpl = std::make_unique<Impl>();
    m_strRoot = strPath.Left(nSep + 1);
    m_nLastError = 0;
    return true;
}

bool CFolder::OpenChild(const CFolder& parent, const CString& strName, bool) {
    return Open(parent.PathOf(strName));
}

bool CFolder::ReopenAbove(const CFolder&) {
    m_pImpl = std::make_unique<Impl>();
    return true;
}

void CFolder::Close() {
    m_pImpl.reset();
}

bool CFolder::IsOpen() const {
    return m_pImpl != nullptr;
}

bool CFolder::GetEntryId(const CString&, CFolderId&) const {
    return false;
}

// The page writes each .vtt by its path; the folders of a path are made as it writes it.
bool MakeFolderIn(const CFolder&, const CString&, unsigned long&) {
    return true;
}

size_t HeldFolderLimit() {
    return 1024;
}
