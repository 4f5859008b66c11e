// The Win32 calls the file layer makes, and the path form it hands them.
//
// Every file call of the layer goes through FileCalls(), so that a test can record the paths and flags
// the layer passes (and make a call fail as an older Windows would) without relying on how leniently
// the system it runs on reads them.
#pragma once

#include <windows.h>

#include "platform/cstring.h"

struct CFileCalls {
    HANDLE(WINAPI* pFindFirstFileExW)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
    BOOL(WINAPI* pFindNextFileW)(HANDLE, LPWIN32_FIND_DATAW);
    BOOL(WINAPI* pFindClose)(HANDLE);
    DWORD(WINAPI* pGetFileAttributesW)(LPCWSTR);
    BOOL(WINAPI* pSetFileAttributesW)(LPCWSTR, DWORD);
    HANDLE(WINAPI* pCreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* pMoveFileExW)(LPCWSTR, LPCWSTR, DWORD);
    BOOL(WINAPI* pDeleteFileW)(LPCWSTR);
};

// The calls in use: the system's own unless a test has put others in their place.
CFileCalls& FileCalls();

// The form of a path that every file call takes: "\\?\C:\..." for a drive path and "\\?\UNC\server\share\..."
// for a share, built from the full path, so that paths of any length and names ending in a dot or a
// space reach the file system as they are. A relative path is made full first. "/" separators, doubled
// separators and "." / ".." components are resolved here, as the system would for an ordinary path;
// a path already in the "\\?\" or "\\.\" form is left as it is. Empty when no full path can be made.
CString ExtendedPathOf(const CString& strPath);

// The full path in its ordinary form ("C:\...", "\\server\share\..."), resolved as ExtendedPathOf
// does, for what the user sees. Empty when none can be made.
CString FullPathOf(const CString& strPath);

// TRUE for a name that Windows takes for a device in every folder: CON, PRN, AUX, NUL, COM1-9 and
// LPT1-9, in any letter case, with any extension ("nul.txt", "Com1.tar.gz") and trailing spaces.
bool IsDeviceName(const CString& strName);

// The console control handler that RemoveUnfinishedOutputOnInterrupt installs: removes the temporary
// file of the output being written and lets the system end the process (returns FALSE).
BOOL WINAPI OnConsoleControl(DWORD dwCtrlType);

// A path as the wide-string calls take it.
inline const wchar_t* W(const CString& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}
