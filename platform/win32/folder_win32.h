// What the Windows backend's files share about a held folder.
#pragma once

#include <windows.h>

#include "platform/folder.h"

struct CFolder::Impl {
    HANDLE hFolder = INVALID_HANDLE_VALUE;
    ~Impl() {
        if (hFolder != INVALID_HANDLE_VALUE)
            CloseHandle(hFolder);
    }
};
