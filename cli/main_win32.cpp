/*
 * Passes the UTF-16 wide arguments to RunCli as CStrings, and asks for progress only when standard
 * error is a terminal.
 */
#include "cli/cli.h"
#include "platform/output_file.h"

#include <io.h>

int wmain(int argc, wchar_t** argv) {
    RemoveUnfinishedOutputOnInterrupt();
    std::vector<CString> args;
    for (int i = 0; i < argc; i++)
        args.push_back(CString(reinterpret_cast<const char16_t*>(argv[i])));
    return RunCli(args, stdout, stderr, _isatty(_fileno(stderr)) != 0);
}
