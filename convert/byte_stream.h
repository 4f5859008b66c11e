// The bytes of a list and of its .vtt where the caller holds them itself (the libraries): what the
// reader reads and the writer writes in place of files.
#pragma once

#include <cstddef>

class CByteSource {
  public:
    virtual ~CByteSource() = default;
    // Up to n bytes into buf: the count, 0 at the end, -1 on an error (nError then says which, as a
    // system error code DescribeSystemError knows).
    virtual long long Read(void* buf, size_t n, unsigned long& nError) = 0;
};

class CByteSink {
  public:
    virtual ~CByteSink() = default;
    // Takes all n bytes; false (nError) when it cannot, which ends the conversion as a failed write.
    virtual bool Write(const void* data, size_t n, unsigned long& nError) = 0;
};
