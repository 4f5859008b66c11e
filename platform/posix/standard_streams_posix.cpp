/*
 * Standard streams on POSIX: there is no binary mode to set, standard output is written in full
 * through its descriptor, and a test tells whether stdin and stdout are one regular file.
 */
#include "platform/posix/write_all.h"
#include "platform/standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

void UseBinaryStandardStreams() {}

bool WriteStandardOutput(const void* data, size_t n, unsigned long& nError) {
    int err = 0;
    if (WriteAllToDescriptor(STDOUT_FILENO, data, n, err))
        return true;
    nError = static_cast<unsigned long>(err);
    return false;
}

bool StandardStreamsAreOneFile() {
    struct stat in, out;
    // Only two regular files with the same device and inode count as one file; pipes and terminals
    // never do, even when they share an inode.
    return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(in.st_mode) &&
           S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
