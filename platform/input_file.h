// CInputFile: reads the bytes of one regular file, in order, without translating anything.
// While it is open other programs may read the file but not write it (where the system can say so).
#pragma once

#include "platform/cstring.h"

class CFolder;
#include <cstddef>
#include <memory>

class CInputFile {
  public:
    CInputFile();
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    // false when the file cannot be opened or is not a regular file (LastError says why).
    bool Open(const CString& strPath);
    // The same for the file strName in a held folder. With bFollowLink false a link is not opened:
    // LastError() is then kErrorIsLink.
    bool Open(const CFolder& folder, const CString& strName, bool bFollowLink = true);
    // Reads the process's standard input from where it stands: a file, a pipe, a terminal. It is not
    // closed by Close(). A pipe cannot seek, and neither can a file opened this way where the system
    // cannot say where it stands.
    bool OpenStandardInput();
    // Whether Seek works: a regular file can, a pipe cannot.
    bool CanSeek() const;
    // Reads up to n bytes into buf: the count read, 0 at the end of the file, -1 on a read error.
    long long Read(void* buf, size_t n);
    // The next Read starts at the byte at nOffset from the start of the file (of standard input: from
    // where it stood when it was opened).
    bool Seek(unsigned long long nOffset);
    // The next Read starts at the first byte again.
    bool Rewind() { return Seek(0); }
    void Close();
    bool IsOpen() const;

    unsigned long LastError() const { return m_nLastError; }

    struct Impl;

  private:
    std::unique_ptr<Impl> m_pImpl;
    unsigned long m_nLastError = 0;
};

// Error code for an input that exists but is not a regular file (a folder, a pipe, a device).
// Kept apart from the system's own codes; DescribeSystemError knows it.
constexpr unsigned long kErrorNotRegularFile = 0x20000001;
// Error code for a name that Windows reserves for a device (CON, NUL, COM1, ... with any extension).
constexpr unsigned long kErrorDeviceName = 0x20000003;
