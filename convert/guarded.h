// Runs one piece of conversion work so that an exception thrown inside it ends that piece with a
// reason, not the program. A build without exceptions (the WebAssembly core) has nothing to catch:
// running out of memory traps there, and the page starts the module again.
#pragma once

#include "platform/cstring.h"

#if defined(__cpp_exceptions)
#include <exception>
#include <new>
#endif

// work() returns bool; on an exception onFailure(reason) is called and false returned.
template <class Work, class OnFailure> bool RunGuarded(Work&& work, OnFailure&& onFailure) {
#if defined(__cpp_exceptions)
    try {
        return work();
    } catch (const std::bad_alloc&) {
        onFailure(CString(u"out of memory"));
    } catch (const std::exception& e) {
        onFailure(AsciiToCString(e.what()));
    }
    return false;
#else
    (void)onFailure;
    return work();
#endif
}
