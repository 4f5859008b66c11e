// CFileFind: lists the entries of one folder that a search pattern matches.
//
// A pattern is a folder path, a separator and either "*.*" (every entry, names without a dot included)
// or one plain name (that one entry, file or folder). A pattern that ends in a separator names the
// folder itself, so "C:\" and "/" can be looked up. Entries come in a stable order (by name).
#pragma once

#include "platform/cstring.h"
#include "platform/win_types.h"

class CFolder;

#include <memory>

class CFileFind {
  public:
    CFileFind();
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // TRUE when at least one entry matches; FALSE when none can be listed (GetLastError says why).
    BOOL FindFile(const CString& strPattern, DWORD dwUnused = 0);
    // The same in a held folder: every entry of it for an empty name, else the entry of that name.
    // Entries are then looked at in that folder, never by a path. The folder must stay open as long as
    // entries are looked at (it may be let go and opened again in between).
    BOOL FindIn(const CFolder& folder, const CString& strName);
    // Makes the next entry the current one; returns whether yet another follows it.
    BOOL FindNextFile();
    void Close();

    BOOL IsDots() const;
    // kAttributeDirectory is set for folders and for links that lead to folders.
    BOOL MatchesMask(DWORD dwMask) const;
    BOOL IsDirectory() const { return MatchesMask(kAttributeDirectory); }
    // The entry itself is a link (a symbolic link; on Windows also a junction), wherever it leads.
    BOOL IsLink() const;
    // Why the entry, a link, could not be followed to tell what it leads to, where that is worth a
    // report (a loop of links); 0 otherwise, a link that leads nowhere included.
    unsigned long GetFollowError() const;

    CString GetFileName() const;  // the entry's name
    CString GetFilePath() const;  // GetRoot() + GetFileName()
    CString GetFileTitle() const; // the name without its last extension
    CString GetRoot() const;      // the listed folder's full path, ending with a separator

    // The system error code of the last FindFile that returned FALSE (0 when nothing matched).
    unsigned long GetLastError() const { return m_nLastError; }

    struct Impl;

  private:
    std::unique_ptr<Impl> m_pImpl;
    unsigned long m_nLastError = 0;
};

// The title of a file name: the name without its last "." and what follows. "notes" -> "notes",
// "s.txt.bak" -> "s.txt", ".txt" -> "".
CString FileTitleOf(const CString& strName);
