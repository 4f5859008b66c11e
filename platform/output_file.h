// COutputFile: writes a file so that nothing half-written ever stands under its name.
//
// Create() opens a temporary file beside the target, in the target's folder held open; Commit() flushes
// it and renames it over the target. Until Commit() succeeds the target is untouched, and a COutputFile
// destroyed or discarded before then removes its temporary file. A target that exists but may not be written
// (read-only) is refused at Create().
#pragma once

#include "platform/cstring.h"

class CFolder;
#include <cstddef>
#include <memory>

class COutputFile {
  public:
    COutputFile();
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    bool Create(const CString& strTargetPath);
    // The target strName in a held folder, which must stay open until Commit() or Discard(): the
    // output is made, named and put in place through it. A target that is a link is always replaced
    // itself, never written through; with bFollowLink false what it leads to is not even looked at
    // (no mode or owner taken from it, no refusal for it), and the new file gets the mode a new file
    // gets. (On Windows the link's own attributes are the ones ever read.)
    bool Create(const CFolder& folder, const CString& strName, bool bFollowLink = true);
    bool Write(const void* data, size_t n);
    bool Commit();
    void Discard();

    unsigned long LastError() const { return m_nLastError; }

    struct Impl;

  private:
    std::unique_ptr<Impl> m_pImpl;
    unsigned long m_nLastError = 0;
};

// Error code for a target that exists and is read-only. DescribeSystemError knows it.
constexpr unsigned long kErrorTargetReadOnly = 0x20000002;

// What COutputFile::Create would refuse before it writes anything: a target that is a folder, not a
// regular file, or read-only, or a name that cannot be one. false with the error code; nothing is
// created. A dry run asks this instead of creating the file.
bool CanReplaceTarget(const CString& strTargetPath, unsigned long& nError);
bool CanReplaceTarget(const CFolder& folder, const CString& strName, unsigned long& nError,
                      bool bFollowLink = true);

// Whether strName is the name of a temporary file that COutputFile writes to (on POSIX
// ".<name>.qvXXXXXX.part"), which a walk does not take for a file of its own.
bool IsTemporaryOutputName(const CString& strName);
// Removes the temporary file strName in folder where its writer is gone (a process killed before it
// could remove it): a file of that name that holds the start of an output or nothing, and whose writer
// no longer holds it. true when it was removed. Nothing else is ever removed.
bool RemoveAbandonedOutput(const CFolder& folder, const CString& strName);

// Makes every signal that would end the process (Ctrl-C, a termination request, a closed pipe, an
// abort, ...) remove the temporary file of the output being written before the process ends, so that
// no hidden half-written file is left beside the target. A signal that is ignored or already has a
// handler is left as it is. Called once by an entry point. On Windows: Ctrl+C, Ctrl+Break and closing
// the console window.
void RemoveUnfinishedOutputOnInterrupt();
