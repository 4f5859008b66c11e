// What only POSIX has: names that are bytes, FIFOs and devices, symbolic links, permission bits that
// root ignores, and RLIMIT_FSIZE.
#include "platform/file_find.h"
#include "platform/folder.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/posix/output_file_posix.h"
#include "platform/posix/path_codec.h"

#include "tests/test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::CTempDir;
using testing_support::Hex;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::Utf16ForDisplay;
using testing_support::WriteBytes;

// A CString for a path given as bytes (CTempDir::Str would refuse bytes that are not UTF-8).
CString Native(const fs::path& p) {
    return DecodeNativePath(p.native());
}

std::string Encoded(const CString& s) {
    std::string out;
    EXPECT_TRUE(EncodeNativePath(s, out)) << Utf16ForDisplay(s);
    return out;
}

// Runs fn in a child process; its result is the child's exit status. For what changes the whole
// process (user id, resource limits) and so must not touch the test runner itself.
int RunInChild(const std::function<int()>& fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(fn());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// Stops a test that would hang (a FIFO opened for reading waits for a writer) instead of the runner
// waiting forever.
struct AlarmGuard {
    explicit AlarmGuard(unsigned nSeconds) { alarm(nSeconds); }
    ~AlarmGuard() { alarm(0); }
};

TEST(PathCodecTest, BytesAndUnits) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"plain/name.txt", u"plain/name.txt"},
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xEF\xBB\xBF", u"\ufeff"},
        // A character outside the basic plane becomes a surrogate pair.
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        // Each byte that is not part of well-formed UTF-8 becomes U+DC00 + byte.
        {"caf\xE9", u"caf\xDCE9"},
        {"\x80", u"\xDC80"},
        {"\xFF\xFE", u"\xDCFF\xDCFE"},
        {"\xE2\x82", u"\xDCE2\xDC82"}, // cut short
        {"\xE2\x82"
         "a",
         u"\xDCE2\xDC82"
         "a"},                                             // cut short by an ASCII byte
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                     // overlong '/'
        {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},           // overlong '/'
        {"\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"}, // overlong U+FFFF
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},           // an encoded high surrogate
        {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},           // an encoded escape, U+DC80
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
        {"\xC3\xA9\xA9", u"\u00e9\xDCA9"}, // a stray continuation after a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CString(c.units), DecodeNativePath(c.bytes)) << Hex(c.bytes);
        std::string back;
        ASSERT_TRUE(EncodeNativePath(c.units, back)) << Hex(c.bytes);
        EXPECT_BYTES_EQ(c.bytes, back);
    }
}

TEST(PathCodecTest, EveryByteStringRoundTrips) {
    // Every string of up to four bytes drawn from the values where UTF-8's rules change.
    const unsigned char values[] = {0x00, 0x2F, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                    0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    const size_t n = std::size(values);
    std::string bytes, back;
    for (size_t len = 1; len <= 4; len++) {
        size_t total = 1;
        for (size_t i = 0; i < len; i++)
            total *= n;
        for (size_t k = 0; k < total; k++) {
            bytes.clear();
            for (size_t i = 0, rest = k; i < len; i++, rest /= n)
                bytes += static_cast<char>(values[rest % n]);
            if (bytes.find('\0') != std::string::npos)
                continue; // a name never holds NUL
            CString s = DecodeNativePath(bytes);
            if (!EncodeNativePath(s, back) || back != bytes) {
                ADD_FAILURE() << Hex(bytes) << " came back as " << Hex(back);
                return;
            }
        }
    }
}

TEST(PathCodecTest, TextThatCannotNameAFileIsRefused) {
    const std::u16string refused[] = {
        u"a\xD800",                         // a high surrogate alone
        u"\xD800z",                         // a high surrogate followed by no low one
        u"\xDE00",                          // a low surrogate that is no escape
        u"\xDC7F",                          // just below the escapes: would be an ASCII byte
        u"\xDD00",                          // just above them
        u"\xDE00\xD83D",                    // a pair the wrong way round
        std::u16string(u"x.txt\0.exe", 10), // the system would stop at the NUL
    };
    for (const std::u16string& text : refused) {
        std::string out = "stale";
        EXPECT_FALSE(EncodeNativePath(text, out)) << Utf16ForDisplay(text);
        EXPECT_TRUE(out.empty());
        // For messages it is shown, with a replacement character for what cannot be encoded.
        EXPECT_NE(std::string::npos, NativePathForDisplay(text).find("\xEF\xBF\xBD"))
            << Utf16ForDisplay(text);
    }
    EXPECT_EQ("caf\xE9", PathForDisplay(DecodeNativePath("caf\xE9")));
}

TEST(PathCodecTest, UnencodablePathsFailWithoutReachingAnotherFile) {
    CTempDir dir;
    WriteBytes(dir.Path() / "x.txt", "x");
    const CString strBad = dir.Str() + std::u16string(u"/x.txt\0junk", 11);
    const CString strLone = dir.Str() + u"/x\xD800.txt";
    for (const CString& strPath : {strBad, strLone}) {
        CInputFile in;
        EXPECT_FALSE(in.Open(strPath));
        EXPECT_EQ(static_cast<unsigned long>(EINVAL), in.LastError());
        COutputFile out;
        EXPECT_FALSE(out.Create(strPath));
        EXPECT_EQ(static_cast<unsigned long>(EINVAL), out.LastError());
        CFileFind finder;
        EXPECT_FALSE(finder.FindFile(strPath));
        EXPECT_EQ(static_cast<unsigned long>(EINVAL), finder.GetLastError());
    }
    EXPECT_EQ(std::set<std::string>{"x.txt"}, NamesIn(dir.Path()));
}

TEST(PosixFilesTest, NamesThatAreNotUtf8RoundTrip) {
    CTempDir dir;
    const std::vector<std::string> titles = {
        "caf\xE9",    "\xFF\xFE",         "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
        "ok\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82",     "plain",
    };
    for (const std::string& title : titles)
        WriteBytes(dir.Path() / (title + ".txt"), "content of " + title);

    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(Native(dir.Path()) + u"/*.*"));
    std::vector<std::string> listed;
    BOOL bMore = TRUE;
    while (bMore) {
        bMore = finder.FindNextFile();
        if (finder.IsDots())
            continue;
        EXPECT_FALSE(finder.IsDirectory());
        listed.push_back(Encoded(finder.GetFileName()));
        const std::string title = Encoded(finder.GetFileTitle());

        CInputFile in;
        ASSERT_TRUE(in.Open(finder.GetFilePath())) << Hex(listed.back()) << ": error " << in.LastError();
        char buf[64];
        long long got = in.Read(buf, sizeof(buf));
        ASSERT_GT(got, 0);
        EXPECT_BYTES_EQ("content of " + title, std::string(buf, static_cast<size_t>(got)));

        COutputFile out;
        ASSERT_TRUE(out.Create(finder.GetRoot() + finder.GetFileTitle() + u".vtt")) << Hex(title);
        ASSERT_TRUE(out.Write(title.data(), title.size()));
        ASSERT_TRUE(out.Commit());
    }
    // Sorted by bytes, not by the UTF-16 form.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    std::set<std::string> expected;
    for (const std::string& title : titles) {
        EXPECT_EQ(title, ReadBytes(dir.Path() / (title + ".vtt"))) << Hex(title);
        expected.insert(title + ".txt");
        expected.insert(title + ".vtt");
    }
    EXPECT_EQ(titles.size(), listed.size());
    EXPECT_EQ(expected, NamesIn(dir.Path()));
}

TEST(PosixFilesTest, PipesAndDevicesAreNotInput) {
    CTempDir dir;
    ASSERT_EQ(0, mkfifo((dir.Path() / "x.txt").c_str(), 0666));
    AlarmGuard guard(5);
    for (const CString& strPath : {dir.Str("x.txt"), CString(u"/dev/zero"), CString(u"/dev/null")}) {
        CInputFile in;
        EXPECT_FALSE(in.Open(strPath)) << Utf16ForDisplay(strPath);
        EXPECT_EQ(kErrorNotRegularFile, in.LastError());
    }
    // Nor is a pipe replaced by an output file.
    COutputFile out;
    EXPECT_FALSE(out.Create(dir.Str("x.txt")));
    EXPECT_EQ(kErrorNotRegularFile, out.LastError());
    struct stat st;
    ASSERT_EQ(0, lstat((dir.Path() / "x.txt").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A listing takes it for a file entry.
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(dir.Str("x.txt")));
    finder.FindNextFile();
    EXPECT_FALSE(finder.IsDirectory());
}

TEST(PosixFilesTest, LinksAreFollowed) {
    CTempDir dir;
    fs::create_directory(dir.Path() / "real");
    WriteBytes(dir.Path() / "file", "x");
    fs::create_directory_symlink("real", dir.Path() / "link");
    fs::create_symlink("file", dir.Path() / "filelink");
    fs::create_symlink("missing", dir.Path() / "dead");

    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(dir.Str() + u"/*.*"));
    std::vector<std::pair<std::string, bool>> entries;
    BOOL bMore = TRUE;
    while (bMore) {
        bMore = finder.FindNextFile();
        entries.emplace_back(Encoded(finder.GetFileName()), finder.IsDirectory() != FALSE);
    }
    const std::vector<std::pair<std::string, bool>> expected = {
        {".", true},         {"..", true},   {"dead", false}, {"file", false},
        {"filelink", false}, {"link", true}, {"real", true},
    };
    EXPECT_EQ(expected, entries);

    // One name: a dangling link is still there, as a file entry.
    ASSERT_TRUE(finder.FindFile(dir.Str("dead")));
    finder.FindNextFile();
    EXPECT_FALSE(finder.IsDirectory());
    // A trailing separator needs a folder at the end of the link.
    ASSERT_TRUE(finder.FindFile(dir.Str("link") + u"/"));
    finder.FindNextFile();
    EXPECT_TRUE(finder.IsDirectory());
    EXPECT_EQ(CString(u"link"), finder.GetFileName());
    EXPECT_FALSE(finder.FindFile(dir.Str("dead") + u"/"));
    EXPECT_FALSE(finder.FindFile(dir.Str("filelink") + u"/"));

    // A link and its folder are the same folder; two folders are not.
    CFolderId idReal, idLink, idTop;
    ASSERT_TRUE(GetFolderId(dir.Str("real"), idReal));
    ASSERT_TRUE(GetFolderId(dir.Str("link"), idLink));
    ASSERT_TRUE(GetFolderId(dir.Str(), idTop));
    EXPECT_TRUE(idReal == idLink);
    EXPECT_FALSE(idReal == idTop);
    EXPECT_FALSE(GetFolderId(dir.Str("dead"), idTop));
}

TEST(PosixFilesTest, RootIsTidiedButNotResolved) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "a" / "b");
    const std::string top = dir.Path().native();
    const struct {
        std::string pattern;
        std::string root;
    } cases[] = {
        {top + "/a//*.*", top + "/a/"},
        {top + "//a/./b/*.*", top + "/a/b/"},
        {top + "/a/./*", top + "/a/"},
        {top + "/a/b/../*.*", top + "/a/b/../"},
        {top + "/a/b/", top + "/a/"},
        {top + "/a/b//", top + "/a/"},
        {"/", "/"},
        {"//", "/"},
        {"/*.*", "/"},
        {"//*.*", "/"},
    };
    for (const auto& c : cases) {
        CFileFind finder;
        ASSERT_TRUE(finder.FindFile(DecodeNativePath(c.pattern))) << c.pattern;
        EXPECT_EQ(DecodeNativePath(c.root), finder.GetRoot()) << c.pattern;
    }

    // The root folder names itself: a folder entry without a name.
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(CString(u"/")));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_TRUE(finder.IsDirectory());
    EXPECT_FALSE(finder.IsDots());
    EXPECT_EQ(CString(u"/"), finder.GetFilePath());
}

// Whether this system and the test folder's file system have anonymous files (O_TMPFILE).
bool HasAnonymousFiles(const fs::path& folder) {
#ifdef O_TMPFILE
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return access("/proc/self/fd", X_OK) == 0;
#else
    (void)folder;
    return false;
#endif
}

// Outputs from here on written as anonymous files or as named ones; false where folder's file system
// has no anonymous files.
bool UseTemporaryFiles(bool bAnonymous, const fs::path& folder) {
    if (bAnonymous && !HasAnonymousFiles(folder))
        return false;
    AllowAnonymousOutputFiles(bAnonymous);
    return true;
}

// Anonymous files get a new file's mode from the kernel, named ones from a chmod: either way a
// replaced file keeps its mode and a new one follows the umask.
TEST(PosixFilesTest, ReplacedFileKeepsItsModeAndNewFilesFollowTheUmask) {
    for (bool bAnonymous : {true, false}) {
        CTempDir dir;
        if (!UseTemporaryFiles(bAnonymous, dir.Path()))
            continue;
        WriteBytes(dir.Path() / "old.vtt", "old");
        ASSERT_EQ(0, chmod((dir.Path() / "old.vtt").c_str(), 0604));
        mode_t previous = umask(027);
        for (const char* name : {"old.vtt", "new.vtt"}) {
            COutputFile out;
            EXPECT_TRUE(out.Create(dir.Str(name)));
            EXPECT_TRUE(out.Write("x", 1));
            EXPECT_TRUE(out.Commit());
        }
        umask(previous);
        AllowAnonymousOutputFiles(true);
        struct stat st;
        ASSERT_EQ(0, stat((dir.Path() / "old.vtt").c_str(), &st));
        EXPECT_EQ(0604u, st.st_mode & 07777) << bAnonymous;
        ASSERT_EQ(0, stat((dir.Path() / "new.vtt").c_str(), &st));
        EXPECT_EQ(0640u, st.st_mode & 07777) << bAnonymous;
    }
}

TEST(PosixFilesTest, LongTargetNameGetsAShorterTemporaryName) {
    CTempDir dir;
    const std::string name = std::string(251, 'n') + ".vtt"; // 255 bytes, the longest name
    COutputFile out;
    ASSERT_TRUE(out.Create(dir.Str(name))) << out.LastError();
    ASSERT_TRUE(out.Write("x", 1));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(std::set<std::string>{name}, NamesIn(dir.Path()));
}

// As root, the checks below would pass for the wrong reason: root may write anything. The child
// becomes "nobody" first.
bool BecomeUnprivileged() {
    if (geteuid() != 0)
        return true;
    const passwd* pw = getpwnam("nobody");
    uid_t uid = pw ? pw->pw_uid : 65534;
    gid_t gid = pw ? pw->pw_gid : 65534;
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() != 0;
}

TEST(PosixFilesTest, WhatMayNotBeWrittenIsRefused) {
    CTempDir dir;
    // Owned by root when run as root: others can list and (in "open") write, not the files.
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
    fs::create_directory(dir.Path() / "locked");
    fs::create_directory(dir.Path() / "open");
    WriteBytes(dir.Path() / "locked" / "a.vtt", "keep");
    WriteBytes(dir.Path() / "open" / "mine.vtt", "keep");
    // The old target itself may be written by anyone; only its folder is closed.
    ASSERT_EQ(0, chmod((dir.Path() / "locked" / "a.vtt").c_str(), 0666));
    ASSERT_EQ(0, chmod((dir.Path() / "locked").c_str(), 0555));
    ASSERT_EQ(0, chmod((dir.Path() / "open").c_str(), 0777));
    ASSERT_EQ(0, chmod((dir.Path() / "open" / "mine.vtt").c_str(), 0644));
    const bool bRoot = geteuid() == 0;

    int status = RunInChild([&] {
        if (!BecomeUnprivileged())
            return 10;
        // A folder without write access: no temporary file can be made, for a new or an old target.
        for (const char* name : {"locked/new.vtt", "locked/a.vtt"}) {
            COutputFile out;
            if (out.Create(dir.Str(name)))
                return 11;
            if (out.LastError() != EACCES)
                return 12;
        }
        // A file that only its owner may write, in a folder anyone may write: the rename would
        // replace it, so it is refused as read-only before anything is made.
        if (bRoot) {
            COutputFile out;
            if (out.Create(dir.Str("open/mine.vtt")))
                return 13;
            if (out.LastError() != kErrorTargetReadOnly)
                return 14;
        }
        return 0;
    });
    EXPECT_EQ(0, status) << "10: could not drop privileges, 11/13: Create succeeded, 12/14: wrong error";
    EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path() / "locked"));
    EXPECT_EQ("keep", ReadBytes(dir.Path() / "locked" / "a.vtt"));
    EXPECT_EQ(std::set<std::string>{"mine.vtt"}, NamesIn(dir.Path() / "open"));
    EXPECT_EQ("keep", ReadBytes(dir.Path() / "open" / "mine.vtt"));
}

TEST(PosixFilesTest, FileSizeLimitFailsTheWriteAndKeepsTheTarget) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.vtt", "old");
    const std::string big(4000, 'x');

    int status = RunInChild([&] {
        // Without this the kernel would end the process with SIGXFSZ instead of failing the write.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        limit.rlim_cur = 1000;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        COutputFile out;
        if (!out.Create(dir.Str("a.vtt")))
            return 11;
        // The first write stops at the limit; the rest of it must not be taken for written.
        if (out.Write(big.data(), big.size()))
            return 12;
        if (out.LastError() != EFBIG)
            return 13;
        if (out.Commit())
            return 14;
        return 0;
    });
    EXPECT_EQ(0, status)
        << "10: setrlimit, 11: Create, 12: Write succeeded, 13: not EFBIG, 14: Commit succeeded";
    EXPECT_EQ("old", ReadBytes(dir.Path() / "a.vtt"));
    EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path()));
}

// Outputs written as anonymous files, and as hidden named files where a file system has no anonymous
// ones: either way the target appears only on Commit, whether it is new or replaced, and an output that
// is not committed leaves nothing.
TEST(PosixFilesTest, AnonymousAndNamedTemporaryFilesAlike) {
    for (bool bAnonymous : {true, false}) {
        CTempDir dir;
        if (!UseTemporaryFiles(bAnonymous, dir.Path()))
            continue;
        WriteBytes(dir.Path() / "old.vtt", "old");
        {
            COutputFile outNew, outOld, outDropped;
            ASSERT_TRUE(outNew.Create(dir.Str("new.vtt")));
            ASSERT_TRUE(outOld.Create(dir.Str("old.vtt")));
            ASSERT_TRUE(outDropped.Create(dir.Str("dropped.vtt")));
            for (COutputFile* out : {&outNew, &outOld, &outDropped})
                ASSERT_TRUE(out->Write("new", 3));
            // Only a named temporary file can be seen while it is written.
            EXPECT_EQ(NamesIn(dir.Path()).size(), bAnonymous ? 1u : 4u) << bAnonymous;
            ASSERT_TRUE(outNew.Commit());
            ASSERT_TRUE(outOld.Commit());
        }
        AllowAnonymousOutputFiles(true);
        EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"new.vtt", "old.vtt"})) << bAnonymous;
        EXPECT_EQ(ReadBytes(dir.Path() / "new.vtt"), "new");
        EXPECT_EQ(ReadBytes(dir.Path() / "old.vtt"), "new");
    }
}

// A process that ends while it writes, by any signal that ends a process, leaves nothing beside the
// old target, which is unchanged. With anonymous files even SIGKILL, which no handler sees, leaves
// nothing; with named temporary files the handlers remove them.
TEST(PosixFilesTest, ASignalWhileWritingLeavesNothingBehind) {
    std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,  SIGFPE,
                                SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,  SIGXCPU, SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGSYS,  SIGPOLL, SIGPWR,  SIGRTMIN, SIGRTMAX};
    signals.push_back(SIGKILL);
    for (bool bAnonymous : {true, false}) {
        for (int nSignal : signals) {
            CTempDir dir;
            if (bAnonymous && !HasAnonymousFiles(dir.Path()))
                break;
            if (nSignal == SIGKILL && !bAnonymous)
                continue; // nothing can remove a named file after SIGKILL
            struct sigaction current = {};
            sigaction(nSignal, nullptr, &current);
            if (nSignal != SIGKILL && current.sa_handler != SIG_DFL)
                continue; // a handler of the test runner's own (a sanitizer's) decides
            WriteBytes(dir.Path() / "a.vtt", "old");

            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            fflush(nullptr);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(ready[0]);
                rlimit noCore = {0, 0}; // the signals that dump core need not
                setrlimit(RLIMIT_CORE, &noCore);
                AllowAnonymousOutputFiles(bAnonymous);
                RemoveUnfinishedOutputOnInterrupt();
                const std::string chunk(64 * 1024, 'x');
                COutputFile out;
                if (!out.Create(dir.Str("a.vtt")) || !out.Write(chunk.data(), chunk.size()))
                    _exit(10);
                if (write(ready[1], "!", 1) != 1)
                    _exit(11);
                // A large output, written until the signal comes (at most 1 GiB).
                for (int i = 0; i < 16384; i++)
                    out.Write(chunk.data(), chunk.size());
                _exit(12);
            }
            close(ready[1]);
            char c = 0;
            ASSERT_EQ(read(ready[0], &c, 1), 1) << "signal " << nSignal;
            close(ready[0]);
            kill(pid, nSignal);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == nSignal)
                << "signal " << nSignal << ", anonymous " << bAnonymous << ": status " << status;
            EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path()))
                << "signal " << nSignal << ", anonymous " << bAnonymous;
            EXPECT_EQ("old", ReadBytes(dir.Path() / "a.vtt"));
        }
    }
}

// A temporary file whose writer is gone (killed by SIGKILL, which no handler sees) is known by its
// name, its content (the start of an output, or nothing yet) and a writer's lock that can be taken,
// and only such a file is removed: not one a writer still holds, in this process or another, nor a
// file of the user's.
TEST(PosixFilesTest, OnlyATemporaryFileWhoseWriterIsGoneIsRemoved) {
    const std::string kStart = "\xEF\xBB\xBFWEBVTT\r\n\r\n1";
    const std::string kTemp = ".a.vtt.qvAb3dE9.part";
    const struct {
        const char* what;
        std::string name;
        std::string content;
        bool bHeld; // a writer holds its lock
        bool bRemoved;
    } cases[] = {
        {"left by a writer gone", kTemp, kStart, false, true},
        {"left empty", kTemp, "", false, true},
        {"a writer at work", kTemp, kStart, true, false},
        {"the user's text", kTemp, "notes", false, false},
        {"not our name: no mark", ".a.vtt.Ab3dE9.part", kStart, false, false},
        {"not our name: not hidden", "a.vtt.qvAb3dE9.part", kStart, false, false},
        {"not our name: a character out of place", ".a.vtt.qvAb3d-9.part", kStart, false, false},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        WriteBytes(dir.Path() / c.name, c.content);
        int fd = open((dir.Path() / c.name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        if (c.bHeld) {
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
        }
        CFolder folder;
        ASSERT_TRUE(folder.Open(dir.Str()));
        EXPECT_EQ(RemoveAbandonedOutput(folder, DecodeNativePath(c.name)), c.bRemoved) << c.what;
        EXPECT_EQ(fs::exists(dir.Path() / c.name), !c.bRemoved) << c.what;
        close(fd);
    }
    // A link of that name is not followed, and not removed.
    CTempDir dir;
    WriteBytes(dir.Path() / "real", kStart);
    fs::create_symlink("real", dir.Path() / kTemp);
    CFolder folder;
    ASSERT_TRUE(folder.Open(dir.Str()));
    EXPECT_FALSE(RemoveAbandonedOutput(folder, DecodeNativePath(kTemp)));
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{kTemp, "real"}));
}

// The real thing: a writer of a named temporary file killed by SIGKILL leaves it behind, and it is
// known as abandoned; one at work in this process is not.
TEST(PosixFilesTest, ATemporaryFileLeftBySigkillIsKnownAsAbandoned) {
    CTempDir dir;
    AllowAnonymousOutputFiles(false);
    WriteBytes(dir.Path() / "a.vtt", "old");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        COutputFile out;
        if (!out.Create(dir.Str("a.vtt")) || !out.Write("\xEF\xBB\xBFWEBVTT\r\n", 11))
            _exit(10);
        if (write(ready[1], "!", 1) != 1)
            _exit(11);
        pause();
        _exit(12);
    }
    close(ready[1]);
    char ch = 0;
    ASSERT_EQ(read(ready[0], &ch, 1), 1);
    close(ready[0]);
    COutputFile live;
    ASSERT_TRUE(live.Create(dir.Str("b.vtt")));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    AllowAnonymousOutputFiles(true);

    CFolder folder;
    ASSERT_TRUE(folder.Open(dir.Str()));
    std::set<std::string> removed;
    for (const std::string& name : NamesIn(dir.Path()))
        if (RemoveAbandonedOutput(folder, DecodeNativePath(name)))
            removed.insert(name);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(removed.begin()->starts_with(".a.vtt.qv")) << *removed.begin();
    ASSERT_TRUE(live.Write("new", 3));
    EXPECT_TRUE(live.Commit());
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.vtt", "b.vtt"}));
}

TEST(PosixFilesTest, ErrorWords) {
    const struct {
        unsigned long code;
        const char16_t* text;
    } cases[] = {
        {ENOENT, u"No such file or directory"},
        {EACCES, u"Permission denied"},
        {kErrorNotRegularFile, u"not a regular file"},
        {kErrorTargetReadOnly, u"the file is read-only"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CString(c.text), DescribeSystemError(c.code)) << c.code;
    for (unsigned long code : {0ul, 1ul, 5ul, 28ul, 99999ul, 0xFFFFFFFFul}) {
        CString text = DescribeSystemError(code);
        EXPECT_FALSE(text.IsEmpty()) << code;
        EXPECT_NE(u'.', text[text.Size() - 1]) << code;
    }
    EXPECT_EQ(u'/', kPathSeparator);
    EXPECT_TRUE(IsPathSeparator(u'/'));
    EXPECT_FALSE(IsPathSeparator(u'\\'));
}

} // namespace
