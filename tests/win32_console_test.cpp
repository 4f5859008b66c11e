// Text for the user on Windows: a console shows the characters themselves, a file or a pipe gets UTF-8.
#include <windows.h>

#include "platform/console.h"

#include "tests/test_support.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// "cannot open C:\Café\Жук Ω.txt: ..." as quorvale-convert forms it, in UTF-8.
const char kName[] = "C:\\Caf\xC3\xA9\\\xD0\x96\xD1\x83\xD0\xBA \xCE\xA9.txt";
const wchar_t kShown[] = L"cannot open C:\\Caf\u00e9\\\u0416\u0443\u043a \u03a9.txt: 42 %";

TEST(Win32ConsoleTest, ConsoleShowsTheCharactersThemselves) {
    // A test runner may have given the process a console of its own, or a pseudo one: a fresh one is known.
    FreeConsole();
    if (!AllocConsole())
        GTEST_SKIP() << "no console can be made here (error " << GetLastError() << ")";
    struct CConsole {
        ~CConsole() { FreeConsole(); }
    } console;
    HANDLE hOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hOut);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(hOut), _O_WRONLY);
    ASSERT_GE(fd, 0);
    std::FILE* stream = _fdopen(fd, "w");
    ASSERT_NE(nullptr, stream);

    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(hOut, &info))
        GTEST_SKIP() << "this console cannot be read back (error " << GetLastError() << ")";
    COORD start = info.dwCursorPosition;
    EXPECT_GT(PrintText(stream, "cannot open %s: %d %%\n", kName, 42), 0);

    wchar_t shown[128] = {};
    DWORD dwRead = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(hOut, shown, static_cast<DWORD>(wcslen(kShown)), start, &dwRead));
    EXPECT_EQ(std::wstring(kShown), std::wstring(shown, dwRead));
}

TEST(Win32ConsoleTest, FileOrPipeGetsTheUtf8Bytes) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(nullptr, stream);
    EXPECT_GT(PrintText(stream, "cannot open %s: %d %%\n", kName, 42), 0);
    std::string long_line(20000, 'x');
    EXPECT_EQ(20001, PrintText(stream, "%s\n", long_line.c_str()));
    std::rewind(stream);
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stream)) > 0)
        bytes.append(buf, n);
    std::fclose(stream);
    EXPECT_BYTES_EQ(std::string("cannot open ") + kName + ": 42 %\n" + long_line + "\n", bytes);
}

} // namespace
