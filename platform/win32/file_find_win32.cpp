// CFileFind on FindFirstFileExW / FindNextFileW.
#include <windows.h>
// The portable headers use these names for methods.
#undef FindNextFile
#undef GetFileTitle

#include "platform/file_find.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/win32/file_calls_win32.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Entry {
    CString strName;
    DWORD dwAttributes = 0;
    DWORD dwReparseTag = 0; // where dwAttributes has FILE_ATTRIBUTE_REPARSE_POINT
};

CString WithOneTrailingSeparator(CString strPath) {
    if (strPath.IsEmpty() || !IsPathSeparator(strPath[strPath.Size() - 1]))
        strPath += u'\\';
    return strPath;
}

// Where the folder part of a pattern ends: just after its last separator, or after "C:" in a
// drive-relative pattern such as "C:*.*". 0 when the pattern has no folder part.
size_t FolderPartLength(const CString& strPattern) {
    for (size_t i = strPattern.Size(); i > 0; i--) {
        if (IsPathSeparator(strPattern[i - 1]))
            return i;
    }
    if (strPattern.Size() >= 2 && strPattern[1] == u':')
        return 2;
    return 0;
}

bool IsDotsName(const CString& strName) {
    return strName == u"." || strName == u"..";
}

} // namespace

struct CFileFind::Impl {
    std::vector<Entry> m_entries;
    size_t m_nNext = 0;           // the entry that FindNextFile makes current
    size_t m_nCurrent = SIZE_MAX; // none before the first FindNextFile
    CString m_strRoot;

    const Entry* Current() const { return m_nCurrent < m_entries.size() ? &m_entries[m_nCurrent] : nullptr; }
};

namespace {

// A pattern that ends in a separator names the folder itself. FindFirstFileW cannot look up a
// drive root ("C:\" fails), so the folder is looked up by its attributes instead.
bool FindFolderItself(const CString& strPattern, CFileFind::Impl& impl, unsigned long& nError) {
    CString strFull = FullPathOf(strPattern);
    if (strFull.IsEmpty()) {
        nError = ::GetLastError();
        return false;
    }
    strFull = WithOneTrailingSeparator(strFull);
    DWORD dwAttributes = FileCalls().pGetFileAttributesW(W(ExtendedPathOf(strFull)));
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
        nError = ::GetLastError();
        return false;
    }
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        nError = ERROR_DIRECTORY;
        return false;
    }
    // A root ("C:\", "\\server\share\") is its own parent: it is listed as its own root with an empty
    // name. Any other folder is the entry "dir" of its parent "C:\...\".
    CString strParent = FullPathOf(strFull + u"..");
    if (strParent.IsEmpty() || WithOneTrailingSeparator(strParent).CompareNoCase(strFull) == 0) {
        impl.m_strRoot = strFull;
        impl.m_entries.push_back({CString(), dwAttributes});
        return true;
    }
    CString strFolder = strFull.Left(strFull.GetLength() - 1);
    impl.m_strRoot = WithOneTrailingSeparator(strParent);
    impl.m_entries.push_back({strFolder.Mid(strFolder.ReverseFind(u'\\') + 1), dwAttributes});
    return true;
}

// Without the short name (which nothing here reads) and in large batches, since Windows 7. Vista
// refuses both with ERROR_INVALID_PARAMETER: then the listing asks again as Vista understands.
HANDLE StartListing(const CString& strSearch, WIN32_FIND_DATAW& data) {
    HANDLE hFind = FileCalls().pFindFirstFileExW(W(strSearch), FindExInfoBasic, &data, FindExSearchNameMatch,
                                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (hFind != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_INVALID_PARAMETER)
        return hFind;
    return FileCalls().pFindFirstFileExW(W(strSearch), FindExInfoStandard, &data, FindExSearchNameMatch,
                                         nullptr, 0);
}

// The entries of impl.m_strRoot that strName matches ("*.*" every one), sorted. false with the error
// code when none can be listed (0 where an existing folder has no match).
bool ListEntries(CFileFind::Impl& impl, const CString& strName, unsigned long& nError) {
    // "*.*" stands for every name, names without a dot included. Windows reads it that way for
    // compatibility; say "*" so no file system or emulation layer can read it literally.
    bool bListing = strName.Find(u'*') >= 0 || strName.Find(u'?') >= 0;
    // The name is appended as it is: resolving it as a path would trim a trailing dot or space.
    CString strSearch = ExtendedPathOf(impl.m_strRoot) + (strName == u"*.*" ? CString(u"*") : strName);

    WIN32_FIND_DATAW data;
    HANDLE hFind = StartListing(strSearch, data);
    if (hFind == INVALID_HANDLE_VALUE) {
        nError = ::GetLastError();
        // An existing folder where nothing matched is not an error of the listing.
        if (bListing && nError == ERROR_FILE_NOT_FOUND)
            nError = 0;
        return false;
    }
    do {
        impl.m_entries.push_back({CString(reinterpret_cast<const char16_t*>(data.cFileName)),
                                  data.dwFileAttributes, data.dwReserved0});
    } while (FileCalls().pFindNextFileW(hFind, &data));
    DWORD dwError = ::GetLastError();
    FileCalls().pFindClose(hFind);
    // A listing that breaks off is reported, not passed off as complete.
    if (dwError != ERROR_NO_MORE_FILES) {
        nError = dwError;
        return false;
    }

    // The system's order depends on the file system (NTFS ignores case, FAT keeps the order of
    // creation). Sort by code unit, as the POSIX listing sorts by byte, so that a walk takes the same
    // order on every system.
    std::stable_sort(impl.m_entries.begin(), impl.m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.strName.Compare(b.strName) < 0; });
    return true;
}

} // namespace

CFileFind::CFileFind() = default;
CFileFind::~CFileFind() = default;

void CFileFind::Close() {
    m_pImpl.reset();
}

BOOL CFileFind::FindFile(const CString& strPattern, DWORD /*dwUnused*/) {
    Close();
    m_nLastError = 0;
    if (strPattern.IsEmpty()) {
        m_nLastError = ERROR_INVALID_NAME;
        return FALSE;
    }
    auto impl = std::make_unique<Impl>();

    size_t nFolderLen = FolderPartLength(strPattern);
    CString strName = strPattern.Mid(static_cast<int>(nFolderLen));
    if (strName.IsEmpty()) {
        if (!FindFolderItself(strPattern, *impl, m_nLastError))
            return FALSE;
        m_pImpl = std::move(impl);
        return TRUE;
    }

    // The root comes from the system's full form of the folder part, not from the caller's spelling:
    // "C:\\*.*" lists "C:\", a relative pattern lists a folder of the current directory.
    CString strFolder = strPattern.Left(static_cast<int>(nFolderLen));
    CString strFull = FullPathOf(strFolder.IsEmpty() ? CString(u".") : strFolder);
    if (strFull.IsEmpty()) {
        m_nLastError = ::GetLastError();
        return FALSE;
    }
    impl->m_strRoot = WithOneTrailingSeparator(strFull);
    if (!ListEntries(*impl, strName, m_nLastError))
        return FALSE;
    m_pImpl = std::move(impl);
    return TRUE;
}

BOOL CFileFind::FindIn(const CFolder& folder, const CString& strName) {
    Close();
    m_nLastError = 0;
    if (!folder.IsOpen()) {
        m_nLastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // The folder and those above it are held, so its path reaches it and no other.
    auto impl = std::make_unique<Impl>();
    impl->m_strRoot = folder.Root();
    if (!ListEntries(*impl, strName.IsEmpty() ? CString(u"*.*") : strName, m_nLastError))
        return FALSE;
    m_pImpl = std::move(impl);
    return TRUE;
}

BOOL CFileFind::FindNextFile() {
    if (!m_pImpl || m_pImpl->m_nNext >= m_pImpl->m_entries.size())
        return FALSE;
    m_pImpl->m_nCurrent = m_pImpl->m_nNext++;
    return m_pImpl->m_nNext < m_pImpl->m_entries.size() ? TRUE : FALSE;
}

BOOL CFileFind::IsDots() const {
    const Entry* pEntry = m_pImpl ? m_pImpl->Current() : nullptr;
    return pEntry && (pEntry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsDotsName(pEntry->strName);
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const {
    const Entry* pEntry = m_pImpl ? m_pImpl->Current() : nullptr;
    return pEntry && (pEntry->dwAttributes & dwMask) != 0;
}

BOOL CFileFind::IsLink() const {
    const Entry* pEntry = m_pImpl ? m_pImpl->Current() : nullptr;
    // Other reparse points (cloud placeholders, deduplicated files) are the files themselves.
    return pEntry && (pEntry->dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (pEntry->dwReparseTag == IO_REPARSE_TAG_SYMLINK ||
            pEntry->dwReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

unsigned long CFileFind::GetFollowError() const {
    // The listing tells folders from files without following links: nothing was followed.
    return 0;
}

CString CFileFind::GetFileName() const {
    const Entry* pEntry = m_pImpl ? m_pImpl->Current() : nullptr;
    return pEntry ? pEntry->strName : CString();
}

CString CFileFind::GetFilePath() const {
    const Entry* pEntry = m_pImpl ? m_pImpl->Current() : nullptr;
    return pEntry ? m_pImpl->m_strRoot + pEntry->strName : CString();
}

CString CFileFind::GetFileTitle() const {
    return FileTitleOf(GetFileName());
}

CString CFileFind::GetRoot() const {
    return m_pImpl ? m_pImpl->m_strRoot : CString();
}
