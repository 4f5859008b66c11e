// CFolder on Windows: a handle of the folder that lets others read and write in it but not rename or
// remove it (no FILE_SHARE_DELETE). The walk holds one for every folder of its current path, so no
// component of a path it forms can be renamed or replaced while it is below it, and names are reached
// by that path (in the "\\?\" form, as every call of the layer).
#include "platform/win32/folder_win32.h"

#include "platform/win32/file_calls_win32.h"

namespace {

CString WithOneTrailingSeparator(CString strPath) {
    if (strPath.IsEmpty() || !IsPathSeparator(strPath[strPath.Size() - 1]))
        strPath += u'\\';
    return strPath;
}

// The path a folder is opened by: without its separator, except for a root ("C:\"), which needs it.
CString FolderPathToOpen(const CString& strRoot) {
    CString strPath = strRoot.Left(strRoot.GetLength() - 1);
    if (strPath.IsEmpty() || strPath[strPath.Size() - 1] == u':')
        return strRoot;
    CString strParent = FullPathOf(strRoot + u"..");
    if (strParent.IsEmpty() || WithOneTrailingSeparator(strParent).CompareNoCase(strRoot) == 0)
        return strRoot; // "\\server\share\"
    return strPath;
}

// Opens the folder whose full path, ending with a separator, is strRoot. With bFollowLink false the
// link itself is opened where there is one, and refused.
bool OpenFolderHandle(const CString& strRoot, bool bFollowLink, CFolder::Impl& impl, CFolderId& id,
                      unsigned long& nError) {
    CString strPath = FolderPathToOpen(strRoot);
    CString strExtended = ExtendedPathOf(strPath);
    if (strExtended.IsEmpty()) {
        nError = ERROR_INVALID_NAME;
        return false;
    }
    // Listing asks for the right that sharing is checked against; without FILE_SHARE_DELETE nobody may
    // then rename or remove the folder while it is held.
    const DWORD dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD dwFlags = FILE_FLAG_BACKUP_SEMANTICS | (bFollowLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    impl.hFolder =
        FileCalls().pCreateFileW(W(strExtended), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 dwShare, nullptr, OPEN_EXISTING, dwFlags, nullptr);
    // A folder that may be passed through but not listed still leads to the names inside it, as
    // before; such a handle holds nothing against a rename, and the folder cannot be listed anyway.
    if (impl.hFolder == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        impl.hFolder = FileCalls().pCreateFileW(W(strExtended), FILE_READ_ATTRIBUTES | SYNCHRONIZE, dwShare,
                                                nullptr, OPEN_EXISTING, dwFlags, nullptr);
    if (impl.hFolder == INVALID_HANDLE_VALUE) {
        nError = ::GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(impl.hFolder, &info)) {
        nError = ::GetLastError();
        return false;
    }
    if (!bFollowLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Held, the entry is what it was when it was opened: a link (or a junction) is refused; any
        // other reparse point (a folder kept in the cloud) is the folder itself, opened as such.
        if (IsLink(strPath)) {
            nError = kErrorIsLink;
            return false;
        }
        CFolder::Impl plain;
        if (!OpenFolderHandle(strRoot, true, plain, id, nError))
            return false;
        std::swap(impl.hFolder, plain.hFolder);
        return true;
    }
    // A link that the listing does not show as one is told by its name, while the handle holds it.
    if (!bFollowLink && IsLink(strPath)) {
        nError = kErrorIsLink;
        return false;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        nError = ERROR_DIRECTORY;
        return false;
    }
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

} // namespace

CFolder::CFolder() = default;
CFolder::~CFolder() = default;

bool CFolder::Open(const CString& strPath) {
    Close();
    m_nLastError = 0;
    if (strPath.IsEmpty()) {
        m_nLastError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    CString strFull = FullPathOf(strPath);
    if (strFull.IsEmpty()) {
        m_nLastError = ::GetLastError() ? ::GetLastError() : ERROR_INVALID_NAME;
        return false;
    }
    CString strRoot = WithOneTrailingSeparator(strFull);
    auto impl = std::make_unique<Impl>();
    if (!OpenFolderHandle(strRoot, true, *impl, m_id, m_nLastError))
        return false;
    m_strRoot = strRoot;
    m_pImpl = std::move(impl);
    return true;
}

bool CFolder::OpenParentOf(const CString& strPath, CString& strName) {
    for (size_t i = strPath.Size(); i > 0; i--) {
        if (IsPathSeparator(strPath[i - 1]) || (i == 2 && strPath[1] == u':')) {
            strName = strPath.Mid(static_cast<int>(i));
            // A root keeps its separator ("C:\"), so that it stays the root.
            size_t nFolder = IsPathSeparator(strPath[i - 1]) && i > 1 && strPath[i - 2] != u':' ? i - 1 : i;
            return Open(strPath.Left(static_cast<int>(nFolder)));
        }
    }
    strName = strPath;
    return Open(CString(u"."));
}

bool CFolder::OpenChild(const CFolder& parent, const CString& strName, bool bFollowLink) {
    Close();
    m_nLastError = 0;
    if (strName.IsEmpty() || strName.Find(u'\\') >= 0 || strName.Find(u'/') >= 0) {
        m_nLastError = ERROR_INVALID_NAME;
        return false;
    }
    if (!parent.IsOpen()) {
        m_nLastError = ERROR_INVALID_HANDLE;
        return false;
    }
    CString strRoot = parent.m_strRoot + strName + u"\\";
    auto impl = std::make_unique<Impl>();
    if (!OpenFolderHandle(strRoot, bFollowLink, *impl, m_id, m_nLastError))
        return false;
    m_strRoot = strRoot;
    m_pImpl = std::move(impl);
    return true;
}

bool CFolder::ReopenAbove(const CFolder& /*child*/) {
    // By its own path, checked to be the same folder: Windows has no name for a folder's parent that
    // does not go through the path again.
    auto impl = std::make_unique<Impl>();
    CFolderId id;
    if (!OpenFolderHandle(m_strRoot, true, *impl, id, m_nLastError))
        return false;
    if (!(id == m_id)) {
        m_nLastError = kErrorFolderReplaced;
        return false;
    }
    m_pImpl = std::move(impl);
    return true;
}

void CFolder::Close() {
    m_pImpl.reset();
    m_strRoot = CString();
    m_id = CFolderId();
}

bool CFolder::IsOpen() const {
    return m_pImpl != nullptr;
}

bool CFolder::GetEntryId(const CString& strName, CFolderId& id) const {
    return m_pImpl && GetFolderId(PathOf(strName), id);
}

bool MakeFolderIn(const CFolder& parent, const CString& strName, unsigned long& nError) {
    if (strName.IsEmpty() || strName.Find(u'\\') >= 0 || strName.Find(u'/') >= 0) {
        nError = ERROR_INVALID_NAME;
        return false;
    }
    if (!parent.IsOpen()) {
        nError = ERROR_INVALID_HANDLE;
        return false;
    }
    // By its path, which the handles held of the parent and the folders above it keep as it is.
    CString strExtended = ExtendedPathOf(parent.PathOf(strName));
    if (strExtended.IsEmpty()) {
        nError = ERROR_INVALID_NAME;
        return false;
    }
    if (CreateDirectoryW(W(strExtended), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    nError = ::GetLastError();
    return false;
}

size_t HeldFolderLimit() {
    // Handles are plenty: every folder of the deepest path Windows takes (32,767 characters) is held.
    return 16384;
}
