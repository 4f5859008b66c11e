// Path syntax, folder identity and error text on Windows.
#include <windows.h>

#include "platform/folder.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "platform/win32/file_calls_win32.h"

#include <cstdio>
#include <iterator>

const char16_t kPathSeparator = u'\\';
const int kMaxPathChars = MAX_PATH;
const bool kNamesIgnoreCase = true;

bool IsPathSeparator(char16_t ch) {
    return ch == u'\\' || ch == u'/';
}

bool GetFolderId(const CString& strPath, CFolderId& id) {
    // Only a handle opened with backup semantics can stand for a folder. No access is asked for, so
    // a folder that may be listed but not read still has an identity.
    HANDLE hFolder = FileCalls().pCreateFileW(W(ExtendedPathOf(strPath)), 0,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFolder == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL bGot = GetFileInformationByHandle(hFolder, &info);
    CloseHandle(hFolder);
    if (!bGot)
        return false;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool IsLink(const CString& strPath) {
    // By the extended form, as every other call: the ordinary one misses a deep path and reads "x." as "x".
    CString strExtended = ExtendedPathOf(strPath);
    if (strExtended.IsEmpty())
        return false;
    DWORD dwAttributes = FileCalls().pGetFileAttributesW(W(strExtended));
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Other reparse points (cloud placeholders, deduplicated files) are the folders themselves.
    // The standard level with no flags: every Windows version takes it, and it fills the tag.
    WIN32_FIND_DATAW data;
    HANDLE hFind = FileCalls().pFindFirstFileExW(W(strExtended), FindExInfoStandard, &data,
                                                 FindExSearchNameMatch, nullptr, 0);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    FileCalls().pFindClose(hFind);
    return data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

CString DescribeSystemError(unsigned long code) {
    if (code == kErrorNotRegularFile)
        return CString(u"not a regular file");
    if (code == kErrorTargetReadOnly)
        return CString(u"the file is read-only");
    if (code == kErrorIsLink)
        return CString(u"a link");
    if (code == kErrorFolderReplaced)
        return CString(u"the folder was moved or replaced during the walk");
    if (code == kErrorDeviceName)
        return CString(u"a device name, not a file");

    wchar_t buf[1024];
    DWORD nLen = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                buf, static_cast<DWORD>(std::size(buf)), nullptr);
    if (nLen == 0) {
        char fallback[40];
        std::snprintf(fallback, sizeof fallback, "system error %lu", code);
        return AsciiToCString(fallback);
    }
    CString strText(reinterpret_cast<const char16_t*>(buf), nLen);
    // Messages end in ".\r\n" and a few run over several lines: make one line of them.
    strText.TrimRight();
    std::u16string text;
    for (char16_t ch : strText.Str()) {
        if (ch != u'\r')
            text += ch == u'\n' ? u' ' : ch;
    }
    if (!text.empty() && text.back() == u'.')
        text.pop_back();
    return CString(std::move(text));
}

std::string PathForDisplay(const CString& strPath) {
    if (strPath.IsEmpty())
        return std::string();
    // A lone surrogate becomes U+FFFD, as the conversion does by default.
    const wchar_t* pszPath = reinterpret_cast<const wchar_t*>(strPath.Data());
    int nPathLen = strPath.GetLength();
    int nBytes = WideCharToMultiByte(CP_UTF8, 0, pszPath, nPathLen, nullptr, 0, nullptr, nullptr);
    if (nBytes <= 0)
        return std::string();
    std::string utf8(static_cast<size_t>(nBytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pszPath, nPathLen, utf8.data(), nBytes, nullptr, nullptr);
    return utf8;
}

std::string PathBytes(const CString& strPath) {
    std::string bytes;
    AppendUtf8OfUtf16Exact(bytes, strPath.Str());
    return bytes;
}

namespace {

// strExtended is in the "\\?\" form, so that a deep folder can be made too.
bool MakeExtendedFolders(const CString& strExtended, DWORD& dwError) {
    if (CreateDirectoryW(W(strExtended), nullptr))
        return true;
    dwError = ::GetLastError();
    if (dwError == ERROR_ALREADY_EXISTS) {
        DWORD dwAttributes = FileCalls().pGetFileAttributesW(W(strExtended));
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
        dwError = ERROR_DIRECTORY;
        return false;
    }
    // A folder above is missing: it first, then this one. The drive's root is never missing.
    int nSep = strExtended.ReverseFind(u'\\');
    if (dwError != ERROR_PATH_NOT_FOUND || nSep <= 7)
        return false;
    if (!MakeExtendedFolders(strExtended.Left(nSep), dwError))
        return false;
    if (CreateDirectoryW(W(strExtended), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    dwError = ::GetLastError();
    return false;
}

} // namespace

bool MakeFolders(const CString& strPath, unsigned long& nError) {
    CString strExtended = ExtendedPathOf(strPath);
    if (strExtended.IsEmpty()) {
        nError = ERROR_INVALID_NAME;
        return false;
    }
    // ExtendedPathOf keeps no separator at the end but the root's.
    DWORD dwError = 0;
    if (!MakeExtendedFolders(strExtended, dwError)) {
        nError = dwError;
        return false;
    }
    return true;
}

bool IsNotFoundError(unsigned long nError) {
    return nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND;
}
