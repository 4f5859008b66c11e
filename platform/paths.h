// Path syntax and file identity on this platform.
#pragma once

#include "platform/cstring.h"

#include <cstdint>
#include <string>

// The separator the program puts between a folder and a name.
extern const char16_t kPathSeparator;
// The longest path, in code units with the terminator, that a dialog hands back.
extern const int kMaxPathChars;

bool IsPathSeparator(char16_t ch);

// Whether names that differ only in letter case name the same file (Windows: true).
extern const bool kNamesIgnoreCase;

// Identifies a folder across different paths that reach it (links, mounts): device and inode on
// POSIX, volume serial and file index on Windows.
struct CFolderId {
    uint64_t volume = 0;
    uint64_t index = 0;
    friend bool operator==(const CFolderId& a, const CFolderId& b) {
        return a.volume == b.volume && a.index == b.index;
    }
};

// FALSE when the folder cannot be reached. A file has an identity of the same kind.
bool GetFolderId(const CString& strPath, CFolderId& id);

// Whether the path itself is a link (a symbolic link; on Windows also a junction), wherever it leads.
bool IsLink(const CString& strPath);

// Plain words for a system error code (errno or GetLastError), without a trailing full stop.
CString DescribeSystemError(unsigned long code);

// File names as the terminal and the OS take them, for messages: UTF-8 on Windows, the exact bytes
// of the name on POSIX.
std::string PathForDisplay(const CString& strPath);

// A path's bytes, all of them: on POSIX the name's own bytes (which need not be UTF-8); on Windows its
// UTF-16 as UTF-8, a surrogate that is not part of a pair written as the three bytes it would have
// been alone (WTF-8), so that no path is lost.
std::string PathBytes(const CString& strPath);

// Whether a system error code says that a file or folder is not there (ENOENT; on Windows
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND).
bool IsNotFoundError(unsigned long nError);

// Makes the folder, and every folder above it that is missing. true when it is there as a folder;
// false with the system's error code (or kErrorNotRegularFile's kin: ENOTDIR / ERROR_DIRECTORY where
// a file stands in the way).
bool MakeFolders(const CString& strPath, unsigned long& nError);
