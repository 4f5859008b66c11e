/*
 * Sets standard input and output to binary, writes a buffer to standard output through the Win32
 * handle until every byte is taken, and tells whether both streams are one disk file by comparing
 * volume serial and file index.
 */
#include "platform/standard_streams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

void UseBinaryStandardStreams() {
    // In text mode the runtime would turn LF into CR LF on the way out and stop reading at 0x1A.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool WriteStandardOutput(const void* data, size_t n, unsigned long& nError) {
    HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    if (hOut == INVALID_HANDLE_VALUE || hOut == nullptr) {
        nError = ERROR_INVALID_HANDLE;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // Each WriteFile call takes at most 1 GiB, so the count fits a DWORD; 3 GiB goes out in
        // three calls.
        DWORD dwWant = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
        DWORD dwWritten = 0;
        if (!WriteFile(hOut, p, dwWant, &dwWritten, nullptr)) {
            nError = GetLastError(); // ERROR_NO_DATA: the pipe's reader has gone
            return false;
        }
        // A call that succeeds yet takes nothing would otherwise loop forever.
        if (dwWritten == 0) {
            nError = ERROR_WRITE_FAULT;
            return false;
        }
        p += dwWritten;
        n -= dwWritten;
    }
    return true;
}

bool StandardStreamsAreOneFile() {
    HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE), hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    if (hIn == INVALID_HANDLE_VALUE || hIn == nullptr || hOut == INVALID_HANDLE_VALUE || hOut == nullptr)
        return false;
    // Pipes and consoles have no file index to compare, so only disk files can match.
    if (GetFileType(hIn) != FILE_TYPE_DISK || GetFileType(hOut) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION in = {}, out = {};
    if (!GetFileInformationByHandle(hIn, &in) || !GetFileInformationByHandle(hOut, &out))
        return false;
    return in.dwVolumeSerialNumber == out.dwVolumeSerialNumber && in.nFileIndexHigh == out.nFileIndexHigh &&
           in.nFileIndexLow == out.nFileIndexLow;
}
