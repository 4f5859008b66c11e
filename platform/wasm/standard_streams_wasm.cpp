// The page has no standard streams: quorvale-convert alone writes to one.
#include "platform/standard_streams.h"
#include "platform/wasm/host.h"

void UseBinaryStandardStreams() {}

bool WriteStandardOutput(const void*, size_t, unsigned long& nError) {
    nError = kHostFailed;
    return false;
}

bool StandardStreamsAreOneFile() {
    return false;
}
