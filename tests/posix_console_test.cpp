// Text for the user on POSIX: a write that fails is told once, whichever way the text went out.
#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

char g_memory[8];

struct FullStreamCase {
    const char* pszWhat;
    std::function<std::FILE*()> open;
};

TEST(PosixConsoleTest, AFailedWriteIsToldOnce) {
    const FullStreamCase cases[] = {
        // No descriptor: the text goes through the stream's buffer, whose error flag the write sets.
        {"a full stream in memory",
         [] {
             std::FILE* f = fmemopen(g_memory, sizeof g_memory, "w");
             if (f)
                 std::setvbuf(f, nullptr, _IONBF, 0);
             return f;
         }},
        // A descriptor: the text goes past the buffer, straight to it.
        {"/dev/full", [] { return std::fopen("/dev/full", "w"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        FilePtr stream(c.open());
        ASSERT_NE(nullptr, stream);
        EXPECT_FALSE(WriteText(stream.get(), "more than the stream can take\n"));
        int nError = 0;
        EXPECT_TRUE(TakeWriteTextFailure(stream.get(), nError));
        EXPECT_NE(0, nError);
        nError = 0;
        EXPECT_FALSE(TakeWriteTextFailure(stream.get(), nError)) << "told again, errno " << nError;
    }
}

} // namespace
