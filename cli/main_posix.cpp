#include "cli/cli.h"
#include "platform/output_file.h"
#include "platform/posix/path_codec.h"

#include <csignal>

#include <unistd.h>

int main(int argc, char** argv) {
    // Past a file size limit a write should fail (and the old file stay), not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed pipe (standard output read by "head", say) should fail the write, to be reported and
    // end in exit status 1, not end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    RemoveUnfinishedOutputOnInterrupt();
    std::vector<CString> args;
    for (int i = 0; i < argc; i++)
        args.push_back(DecodeNativePath(argv[i]));
    return RunCli(args, stdout, stderr, isatty(STDERR_FILENO) != 0);
}
