// What the two backends of WriteText share: the record of the streams a write failed on, which
// TakeWriteTextFailure (console.h) reads back.
#pragma once

#include <cstdio>

// Notes that a write to stream failed with nError (errno's value); only the first failure of a stream
// is kept until it is taken. Returns false, for the caller to return.
bool NoteWriteTextFailure(std::FILE* stream, int nError);
