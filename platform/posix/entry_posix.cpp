// The POSIX entry point: the arguments are bytes, decoded as file names are.
#include "platform/app_framework.h"
#include "platform/output_file.h"
#include "platform/posix/path_codec.h"

#include <csignal>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    // Past a file size limit a write should fail (and the old file stay), not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveUnfinishedOutputOnInterrupt();
    std::vector<CString> args;
    for (int i = 0; i < argc && argv[i]; i++) {
        args.push_back(DecodeNativePath(argv[i]));
    }
    SetProcessArguments(std::move(args));
    return AfxWinMain();
}
