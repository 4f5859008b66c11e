// CFolder: a folder held open, so that what is done in it is done in that folder and no other.
//
// A folder opened by its path follows every link in that path, once, when it is opened. From then on a
// child is opened by its name in the held folder, and listings, inputs and outputs are reached the same
// way (CFileFind::FindIn, CInputFile::Open, COutputFile::Create): no path is looked up again, so a folder
// renamed, or swapped for a link, while the walk is in it cannot lead the walk anywhere else.
//
// On POSIX the folder is a descriptor and every name is opened relative to it (openat and its kin).
// On Windows it is a handle that lets others read and write in the folder but not rename or remove it;
// held together with the handles of the folders above it, no component of its path can change while
// it is held, so names are reached by its path.
#pragma once

#include "platform/cstring.h"
#include "platform/paths.h"

#include <cstddef>
#include <memory>

class CFolder {
  public:
    CFolder();
    ~CFolder();
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;

    // Opens the folder at strPath, following links anywhere in it.
    bool Open(const CString& strPath);
    // Opens the folder of strPath (its part before the last separator, or the current folder) and
    // gives the name after it in strName.
    bool OpenParentOf(const CString& strPath, CString& strName);
    // Opens the folder strName inside parent. With bFollowLink false an entry that is a link (on
    // Windows also a junction) is not followed: LastError() is then kErrorIsLink.
    bool OpenChild(const CFolder& parent, const CString& strName, bool bFollowLink);

    // Lets the handle go, keeping Root() and Id(), so that a walk deeper than the process may hold
    // handles can go on. Reopen() takes it again.
    void Release();
    // Opens strName in parent again, and true only when it is still the folder it was (the same Id()).
    // Otherwise it stays closed, and LastError() is kErrorFolderReplaced.
    bool Reopen(const CFolder& parent, const CString& strName, bool bFollowLink);
    // The same, as the folder above child, which is held: one step, where the folder was not entered
    // through a link.
    bool ReopenAbove(const CFolder& child);

    void Close();
    bool IsOpen() const;

    // The folder's path as it was reached, ending with a separator: for messages and reports only.
    const CString& Root() const { return m_strRoot; }
    CString PathOf(const CString& strName) const { return m_strRoot + strName; }
    // Device and inode, or volume serial and file index, of the folder held; valid once opened.
    const CFolderId& Id() const { return m_id; }
    // The identity of the entry strName inside this folder, following a link. false when it has none.
    bool GetEntryId(const CString& strName, CFolderId& id) const;

    unsigned long LastError() const { return m_nLastError; }

    struct Impl;
    const Impl* Handle() const { return m_pImpl.get(); }

  private:
    std::unique_ptr<Impl> m_pImpl;
    CString m_strRoot;
    CFolderId m_id;
    unsigned long m_nLastError = 0;
};

// Makes the folder strName inside parent, unless an entry of that name is already there (whatever it
// is: opening it tells). false, with nError, when it cannot be made.
bool MakeFolderIn(const CFolder& parent, const CString& strName, unsigned long& nError);

// How many folders a walk may hold open at once (one for each level of its current path) and still
// leave the process handles for its files. Deeper, it lets the upper ones go and opens them again
// when it comes back to them.
size_t HeldFolderLimit();

// Error code for an entry that is a link where links are not followed. DescribeSystemError knows it.
constexpr unsigned long kErrorIsLink = 0x20000004;
// Error code for a folder that, opened again, is no longer the folder it was: it was moved or replaced.
constexpr unsigned long kErrorFolderReplaced = 0x20000005;
