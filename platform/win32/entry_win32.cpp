// The Windows entry point: the runtime has already split the command line into __wargv.
#include "platform/app_framework.h"

#include <windows.h>

#include <cstdlib>
#include <utility>
#include <vector>

int WINAPI wWinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, PWSTR /*pCmdLine*/,
                    int /*nCmdShow*/) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");
    std::vector<CString> args;
    // __wargv is only filled for a wide entry point (-municode); be safe when it is not
    if (__wargv) {
        for (int i = 0; i < __argc && __wargv[i]; i++) {
            args.emplace_back(reinterpret_cast<const char16_t*>(__wargv[i]));
        }
    }
    SetProcessArguments(std::move(args));
    return AfxWinMain();
}
