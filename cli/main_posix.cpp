#include "cli/cli.h"
#include "platform/posix/path_codec.h"

#include <unistd.h>

int main(int argc, char** argv) {
    std::vector<CString> args;
    for (int i = 0; i < argc; i++)
        args.push_back(DecodeNativePath(argv[i]));
    return RunCli(args, stdout, stderr, isatty(STDERR_FILENO) != 0);
}
