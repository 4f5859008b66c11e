// The process's standard input and output as byte streams, for a conversion that reads one and
// writes the other. (Standard input is read through CInputFile::OpenStandardInput.)
#pragma once

#include <cstddef>

// Puts standard input and output in binary mode, so that the C runtime translates no line ends and
// no byte 0x1A ends the input. Nothing to do where the runtime never translates (POSIX).
void UseBinaryStandardStreams();

// Writes n bytes to standard output, unbuffered and untranslated. false, with the system's error code,
// when they could not all be written: a closed pipe, a full disk. A closed pipe raises no signal
// where the caller ignores SIGPIPE, as quorvale-convert does.
bool WriteStandardOutput(const void* data, size_t n, unsigned long& nError);

// Whether standard input and standard output are one regular file (x.txt read and appended to at
// once, as in "- < x.txt >> x.txt"): a conversion would then read its own output for as long as the
// disk takes it.
bool StandardStreamsAreOneFile();
