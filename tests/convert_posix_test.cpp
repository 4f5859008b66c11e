// Walks and failures that only POSIX systems can set up here: links, cycles, names that are not UTF-8,
// permissions, pipes and a file size limit.
#include "convert/convert_folder.h"

#include "platform/paths.h"
#include "platform/posix/path_codec.h"
#include "tests/test_support.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::CTempDir;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

const std::string kCueLine = "1 00;00;01;00 00;00;02;00 text\n";

class CRecorder : public CConvertObserver {
  public:
    void OnConverted(const CFileReport& report) override {
        converted.push_back(NativePathForDisplay(report.strInput));
    }
    void OnFailure(const CString& strVerb, const CString& strPath, const CString& strReason) override {
        failures.push_back(NativePathForDisplay(strVerb) + " " + NativePathForDisplay(strPath) + ": " +
                           NativePathForDisplay(strReason));
    }
    void OnCycleSkipped(const CString& strPath) override { cycles.push_back(NativePathForDisplay(strPath)); }
    void OnFolderRepeated(const CString& strPath) override {
        repeated.push_back(NativePathForDisplay(strPath));
    }
    void OnLinkSkipped(const CString& strPath) override {
        linksSkipped.push_back(NativePathForDisplay(strPath));
    }
    void OnFileLinkSkipped(const CString& strPath) override {
        fileLinksSkipped.push_back(NativePathForDisplay(strPath));
    }
    void OnPassedOver(const CString& strPath, const CString& strReason) override {
        passedOver.push_back(NativePathForDisplay(strPath) + ": " + NativePathForDisplay(strReason));
    }
    void OnAbandonedOutputRemoved(const CString& strPath) override {
        removed.push_back(NativePathForDisplay(strPath));
    }
    CConvertSettings Settings() const override {
        CConvertSettings settings;
        settings.bDryRun = bDryRun;
        return settings;
    }
    bool bDryRun = false;
    std::vector<std::string> converted, failures, cycles, repeated, linksSkipped, fileLinksSkipped,
        passedOver, removed;
};

CString Native(const fs::path& p) {
    return DecodeNativePath(p.native());
}

// Runs body in a child process and returns its exit status; body returns whether its checks held.
template <class Body> int RunInChild(Body body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ConvertFolderPosix, LinksAreFollowedButNeverBackUpThePath) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "a" / "b");
    fs::create_directories(dir.Path() / "elsewhere");
    WriteBytes(dir.Path() / "a" / "b" / "in.txt", kCueLine);
    WriteBytes(dir.Path() / "elsewhere" / "out.txt", kCueLine);
    fs::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "a" / "linked");
    fs::create_directory_symlink(dir.Path() / "a", dir.Path() / "a" / "b" / "up");
    fs::create_directory_symlink("..", dir.Path() / "a" / "b" / "parent");
    fs::create_symlink(dir.Path() / "nothing", dir.Path() / "a" / "dangling.vtt");

    CRecorder recorder;
    ConvertFolder(Native(dir.Path() / "a"), CString(), &recorder);

    std::string base = (dir.Path() / "a").native();
    EXPECT_EQ(recorder.converted, (std::vector<std::string>{base + "/b/in.txt", base + "/linked/out.txt"}));
    EXPECT_EQ(recorder.cycles, (std::vector<std::string>{base + "/b/parent", base + "/b/up"}));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_TRUE(fs::exists(dir.Path() / "elsewhere" / "out.vtt"));
}

// A ladder of folders, each holding two links to the next: followed blindly, the bottom folder is
// reached 2^20 times. Each folder is walked once, so its x.txt is converted once.
TEST(ConvertFolderPosix, EachFolderIsWalkedOnceHoweverManyLinksLeadThere) {
    const int kLevels = 20;
    CTempDir dir;
    fs::create_directories(dir.Path() / "top");
    for (int i = 1; i <= kLevels; i++)
        fs::create_directories(dir.Path() / ("d" + std::to_string(i)));
    WriteBytes(dir.Path() / ("d" + std::to_string(kLevels)) / "x.txt", kCueLine);
    for (int i = 0; i < kLevels; i++) {
        fs::path from = i == 0 ? dir.Path() / "top" : dir.Path() / ("d" + std::to_string(i));
        for (const char* link : {"a", "b"})
            fs::create_directory_symlink(dir.Path() / ("d" + std::to_string(i + 1)), from / link);
    }

    CRecorder recorder;
    ConvertFolder(Native(dir.Path() / "top"), CString(), &recorder);

    std::string top = (dir.Path() / "top").native();
    std::string path = top;
    for (int i = 0; i < kLevels; i++)
        path += "/a";
    EXPECT_EQ(recorder.converted, std::vector<std::string>{path + "/x.txt"});
    // Every "b" is passed over: its folder was walked through the "a" beside it.
    ASSERT_EQ(recorder.repeated.size(), static_cast<size_t>(kLevels));
    EXPECT_EQ(recorder.repeated.front(), path.substr(0, path.size() - 2) + "/b");
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_TRUE(recorder.cycles.empty());
}

// Without following links, a walk stays inside the tree it was given: a link to a folder is not
// entered and a link to a file is not read. A link that the request names is still followed.
TEST(ConvertFolderPosix, LinksNeedNotBeFollowed) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "tree" / "sub");
    fs::create_directories(dir.Path() / "outside");
    WriteBytes(dir.Path() / "tree" / "sub" / "in.txt", kCueLine);
    WriteBytes(dir.Path() / "outside" / "out.txt", kCueLine);
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "tree" / "sub" / "escape");
    fs::create_symlink(dir.Path() / "outside" / "out.txt", dir.Path() / "tree" / "linked.txt");
    fs::create_directory_symlink(dir.Path() / "tree", dir.Path() / "tree-link");
    CWalkOptions noLinks;
    noLinks.bEnterFolderLinks = false;
    const std::string tree = (dir.Path() / "tree").native();

    const struct {
        const char* what;
        fs::path folder;
        const char16_t* name;
        std::vector<std::string> converted;
        std::vector<std::string> linksSkipped;
        std::vector<std::string> fileLinksSkipped;
    } cases[] = {
        {"a walk",
         dir.Path() / "tree",
         u"",
         {tree + "/sub/in.txt"},
         {tree + "/sub/escape"},
         {tree + "/linked.txt"}},
        {"a walk that starts at a link",
         dir.Path() / "tree-link",
         u"",
         {(dir.Path() / "tree-link/sub/in.txt").native()},
         {(dir.Path() / "tree-link/sub/escape").native()},
         {(dir.Path() / "tree-link/linked.txt").native()}},
        {"a link to a folder named",
         dir.Path() / "tree" / "sub",
         u"escape",
         {tree + "/sub/escape/out.txt"},
         {},
         {}},
        {"a link to a file named", dir.Path() / "tree", u"linked.txt", {tree + "/linked.txt"}, {}, {}},
    };
    for (const auto& c : cases) {
        fs::remove(dir.Path() / "outside" / "out.vtt");
        fs::remove(dir.Path() / "tree" / "linked.vtt");
        CRecorder recorder;
        ConvertFolder(Native(c.folder), CString(c.name), &recorder, noLinks);
        EXPECT_EQ(recorder.converted, c.converted) << c.what;
        EXPECT_EQ(recorder.linksSkipped, c.linksSkipped) << c.what;
        EXPECT_EQ(recorder.fileLinksSkipped, c.fileLinksSkipped) << c.what;
        EXPECT_TRUE(recorder.failures.empty()) << c.what;
    }
}

// Where links are not followed, a .vtt that is a link is replaced by a new file of its own: what the
// link leads to (another user's file, one its planter cannot read) is never opened, looked at or
// changed, and lends the new file neither its owner nor its mode, nor a refusal as read-only. Beside
// the list and under an output folder alike. As root, the file planted on is another user's.
TEST(ConvertFolderPosix, AVttThatIsALinkIsReplacedUnlookedAtWhereLinksAreNotFollowed) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "private");
    fs::create_directories(dir.Path() / "tree");
    fs::create_directories(dir.Path() / "out");
    WriteBytes(dir.Path() / "tree" / "a.txt", kCueLine);
    const fs::path key = dir.Path() / "private" / "key";
    const bool bRoot = geteuid() == 0;
    const uid_t nOtherUid = 1234;
    const gid_t nOtherGid = 4321;
    mode_t mask = umask(022);
    umask(mask);
    const struct {
        const char* what;
        const char* outputDir; // empty: beside the list
        mode_t keyMode;
    } cases[] = {
        {"beside the list, an odd mode", "", 0620},
        {"beside the list, no write bit", "", 0400},
        {"under -o, an odd mode", "out", 0620},
        {"under -o, no write bit", "out", 0400},
    };
    for (const auto& c : cases) {
        WriteBytes(key, "secret");
        ASSERT_EQ(chmod(key.c_str(), c.keyMode), 0);
        if (bRoot) {
            ASSERT_EQ(chown(key.c_str(), nOtherUid, nOtherGid), 0);
        }
        fs::path vtt = dir.Path() / (*c.outputDir ? c.outputDir : "tree") / "a.vtt";
        fs::remove(vtt);
        fs::create_symlink(fs::path("..") / "private" / "key", vtt);
        CWalkOptions noLinks;
        noLinks.bEnterFolderLinks = false;
        if (*c.outputDir)
            noLinks.strOutputDir = Native(dir.Path() / c.outputDir);
        CRecorder recorder;
        ConvertFolder(Native(dir.Path() / "tree"), CString(), &recorder, noLinks);
        EXPECT_TRUE(recorder.failures.empty()) << c.what << ": " << recorder.failures.front();
        struct stat st = {}, keySt = {};
        ASSERT_EQ(lstat(vtt.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << c.what;
        EXPECT_EQ(st.st_uid, geteuid()) << c.what;
        EXPECT_EQ(st.st_gid, getegid()) << c.what;
        EXPECT_NE(ReadBytes(vtt).find("text"), std::string::npos) << c.what;
        ASSERT_EQ(lstat(key.c_str(), &keySt), 0) << c.what;
        EXPECT_EQ(ReadBytes(key), "secret") << c.what;
        EXPECT_EQ(keySt.st_mode & 07777, c.keyMode) << c.what;
        if (bRoot) {
            EXPECT_EQ(keySt.st_uid, nOtherUid) << c.what;
        }
    }
}

// A temporary file that a killed conversion left beside a .vtt (its writer gone) is removed when the
// walk next lists its folder, and under an output folder when the walk first writes there; a dry run
// leaves it, and so does a walk with an output folder in the tree it only reads.
TEST(ConvertFolderPosix, TemporaryFilesOfAKilledConversionAreRemovedByTheNextWalk) {
    const std::string kLeft = ".a.vtt.qvAb3dE9.part";
    for (const char* outputDir : {"", "out"}) {
        for (bool bDryRun : {true, false}) {
            CTempDir dir;
            fs::create_directories(dir.Path() / "tree" / "sub");
            fs::create_directories(dir.Path() / "out" / "sub");
            WriteBytes(dir.Path() / "tree" / "sub" / "a.txt", kCueLine);
            fs::path left = dir.Path() / (*outputDir ? "out" : "tree") / "sub" / kLeft;
            WriteBytes(left, "\xEF\xBB\xBFWEBVTT\r\n\r\n");
            fs::path readOnly = dir.Path() / "tree" / "sub" / kLeft;
            if (*outputDir)
                WriteBytes(readOnly, "\xEF\xBB\xBFWEBVTT\r\n\r\n");
            CWalkOptions options;
            if (*outputDir)
                options.strOutputDir = Native(dir.Path() / outputDir);
            CRecorder recorder;
            recorder.bDryRun = bDryRun;
            ConvertFolder(Native(dir.Path() / "tree"), CString(), &recorder, options);
            EXPECT_EQ(recorder.converted.size(), 1u);
            EXPECT_EQ(fs::exists(left), bDryRun) << outputDir << " " << bDryRun;
            if (*outputDir) {
                EXPECT_TRUE(fs::exists(readOnly)) << bDryRun;
            }
            EXPECT_EQ(recorder.removed,
                      bDryRun ? std::vector<std::string>{} : std::vector<std::string>{left.native()})
                << outputDir << " " << bDryRun;
        }
    }
}

// A link that leads round in a loop (or through more links than the system follows) cannot be opened:
// a failure like any other, whatever its name. Where links are not followed it is passed over.
TEST(ConvertFolderPosix, ALoopOfLinksIsAFailureToOpen) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "tree");
    fs::create_symlink("loop", dir.Path() / "tree" / "loop");
    fs::create_symlink("ping.txt", dir.Path() / "tree" / "pong.txt");
    fs::create_symlink("pong.txt", dir.Path() / "tree" / "ping.txt");
    const std::string tree = (dir.Path() / "tree").native();
    const std::string kLoop = ": Too many levels of symbolic links";

    CRecorder followed;
    ConvertFolder(Native(dir.Path() / "tree"), CString(), &followed);
    EXPECT_EQ(followed.failures, (std::vector<std::string>{"open " + tree + "/loop" + kLoop,
                                                           "open " + tree + "/ping.txt" + kLoop,
                                                           "open " + tree + "/pong.txt" + kLoop}));
    CWalkOptions noLinks;
    noLinks.bEnterFolderLinks = false;
    CRecorder notFollowed;
    ConvertFolder(Native(dir.Path() / "tree"), CString(), &notFollowed, noLinks);
    EXPECT_TRUE(notFollowed.failures.empty());
    EXPECT_EQ(notFollowed.fileLinksSkipped,
              (std::vector<std::string>{tree + "/ping.txt", tree + "/pong.txt"}));
}

// Makes levels folders named "d" one in another below top, with a list in every tenth; returns the
// path of the deepest. By descriptors: the path is far longer than the system takes at once.
std::string MakeDeepTree(const fs::path& top, int nLevels) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = top.native();
    for (int i = 1; i <= nLevels && fd >= 0; i++) {
        int next = -1;
        if (mkdirat(fd, "d", 0755) == 0)
            next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        path += "/d";
        if (fd >= 0 && i % 10 == 0) {
            int file = openat(fd, "x.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0 ||
                write(file, kCueLine.data(), kCueLine.size()) != static_cast<ssize_t>(kCueLine.size()))
                ADD_FAILURE() << "cannot write a list at level " << i;
            if (file >= 0)
                close(file);
        }
    }
    if (fd < 0)
        ADD_FAILURE() << "cannot make the deep tree";
    else
        close(fd);
    return path;
}

// A tree far deeper than the process may hold descriptors converts whole: the walk lets the folders
// near the start go, and opens them again, through the same links, on its way back up.
TEST(ConvertFolderPosix, ATreeDeeperThanTheDescriptorLimitConverts) {
    // Under an output folder the tree of .vtt files is as deep, and is held within the limit too.
    const struct {
        const char* outputDir; // empty: beside the lists
        int nLevels;
    } cases[] = {{"", 3000}, {"out", 400}};
    for (const auto& c : cases) {
        CTempDir dir;
        fs::create_directories(dir.Path() / "top");
        fs::create_directories(dir.Path() / "elsewhere");
        // The tree is reached through a link, which the walk must follow again when it comes back.
        fs::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "top" / "via");
        MakeDeepTree(dir.Path() / "elsewhere", c.nLevels);
        WriteBytes(dir.Path() / "top" / "z.txt", kCueLine);
        CString top = Native(dir.Path() / "top");

        int status = RunInChild([&] {
            rlimit limit{64, 64};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return false;
            CRecorder recorder;
            CWalkOptions options;
            if (*c.outputDir)
                options.strOutputDir = Native(dir.Path() / c.outputDir);
            ConvertFolder(top, CString(), &recorder, options);
            // Every tenth level, and the list at the top after the whole tree: the walk came back up.
            return recorder.converted.size() == static_cast<size_t>(c.nLevels / 10 + 1) &&
                   recorder.failures.empty() &&
                   recorder.converted.back() == (dir.Path() / "top" / "z.txt").native();
        });
        EXPECT_EQ(status, 0) << c.outputDir;
        EXPECT_TRUE(fs::exists(dir.Path() / (*c.outputDir ? c.outputDir : "top") / "z.vtt")) << c.outputDir;
    }
}

// A folder that the walk let go is opened again on the way back up from the folder below it, or,
// where that was entered through a link, by the names that led to it. Replaced meanwhile, it is not
// entered again: the walk says so and goes on above it, and nothing in the new folder is read.
TEST(ConvertFolderPosix, AFolderReplacedWhileLetGoIsNotEnteredAgain) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "top");
    fs::create_directories(dir.Path() / "elsewhere");
    const std::string middle = MakeDeepTree(dir.Path() / "top", 20);
    fs::create_directory_symlink(dir.Path() / "elsewhere", fs::path(middle) / "via");
    MakeDeepTree(dir.Path() / "elsewhere", 40);
    WriteBytes(dir.Path() / "top" / "z.txt", kCueLine);
    const fs::path second = dir.Path() / "top" / "d" / "d";
    CString top = Native(dir.Path() / "top");

    class CReplacer : public CRecorder {
      public:
        explicit CReplacer(fs::path folder) : m_folder(std::move(folder)) {}
        void OnConverted(const CFileReport& report) override {
            CRecorder::OnConverted(report);
            // Once the deepest list is done, the folder two levels down is swapped for another that
            // holds lists of the same names.
            if (converted.size() == 1) {
                fs::rename(m_folder, m_folder.parent_path() / "moved");
                fs::create_directories(m_folder / "d" / "d");
                WriteBytes(m_folder / "d" / "d" / "planted.txt", kCueLine);
                WriteBytes(m_folder / "x.txt", kCueLine);
            }
        }

      private:
        fs::path m_folder;
    };

    int status = RunInChild([&] {
        rlimit limit{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return false;
        CReplacer recorder(second);
        ConvertFolder(top, CString(), &recorder);
        // The four lists of the tree behind the link, then the one at the top: the two in the folders
        // below the replaced one, which the walk had not yet come back to, are not converted.
        return recorder.converted.size() == 5 &&
               recorder.converted.back() == (dir.Path() / "top" / "z.txt").native() &&
               recorder.failures ==
                   std::vector<std::string>{"list " + second.native() +
                                            ": the folder was moved or replaced during the walk"};
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(NamesIn(second), (std::set<std::string>{"d", "x.txt"}));
    EXPECT_FALSE(fs::exists(second / "d" / "d" / "planted.vtt"));
}

// Where names tell letter case apart, x.txt and x.TXT would both write x.vtt. The one named exactly
// ".txt" is converted; failing that, the first listed; each other one is said to be passed over.
TEST(ConvertFolderPosix, OneTitleInSeveralLetterCasesMakesOneVtt) {
    CTempDir dir;
    for (const char* name : {"x.TXT", "x.txt", "y.TXT", "y.Txt", "z.tXt"})
        WriteBytes(dir.Path() / name, "0;0;0;0 0;0;1;0 " + std::string(name) + "\n");
    CRecorder recorder;
    ConvertFolder(Native(dir.Path()), CString(), &recorder);
    const std::string base = dir.Path().native() + "/";
    EXPECT_EQ(recorder.converted, (std::vector<std::string>{base + "x.txt", base + "y.TXT", base + "z.tXt"}));
    EXPECT_EQ(recorder.passedOver, (std::vector<std::string>{base + "x.TXT: x.vtt is made from x.txt",
                                                             base + "y.Txt: y.vtt is made from y.TXT"}));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_NE(ReadBytes(dir.Path() / "x.vtt").find("x.txt"), std::string::npos);
    EXPECT_NE(ReadBytes(dir.Path() / "y.vtt").find("y.TXT"), std::string::npos);
}

TEST(ConvertFolderPosix, NamesThatAreNotUtf8RoundTrip) {
    CTempDir dir;
    const std::string names[] = {"caf\xE9", "\xFF\xFE", "ok-\xC3\xA9", "\xED\xB2\x80"};
    for (const std::string& name : names)
        WriteBytes(dir.Path() / (name + ".txt"), kCueLine);
    CRecorder recorder;
    ConvertFolder(Native(dir.Path()), CString(), &recorder);
    EXPECT_EQ(recorder.converted.size(), 4u);
    EXPECT_TRUE(recorder.failures.empty());
    for (const std::string& name : names)
        EXPECT_TRUE(fs::exists(dir.Path() / (name + ".vtt"))) << testing_support::Hex(name);
}

TEST(ConvertFolderPosix, ExtensionMatchesInAnyLetterCase) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.TXT", kCueLine);
    WriteBytes(dir.Path() / "b.Txt", kCueLine);
    CRecorder recorder;
    ConvertFolder(Native(dir.Path()), CString(), &recorder);
    EXPECT_EQ(recorder.converted.size(), 2u);
    EXPECT_TRUE(fs::exists(dir.Path() / "a.vtt"));
    EXPECT_TRUE(fs::exists(dir.Path() / "b.vtt"));
    // A name typed in any case in file mode, and a video beside a list whose extension is in capitals.
    WriteBytes(dir.Path() / "a.mp4", "");
    for (const char16_t* name : {u"a.TXT", u"a.mp4"}) {
        CRecorder named;
        ConvertFolder(Native(dir.Path()), CString(name), &named);
        EXPECT_EQ(named.converted, std::vector<std::string>{(dir.Path() / "a.TXT").native()});
        EXPECT_TRUE(named.failures.empty());
    }
}

TEST(ConvertFolderPosix, APipeNamedLikeASubtitleFileIsRefusedNotWaitedOn) {
    CTempDir dir;
    ASSERT_EQ(mkfifo((dir.Path() / "pipe.txt").c_str(), 0600), 0);
    CRecorder recorder;
    ConvertFolder(Native(dir.Path()), CString(), &recorder);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0], "open " + (dir.Path() / "pipe.txt").native() + ": not a regular file");
    EXPECT_FALSE(fs::exists(dir.Path() / "pipe.vtt"));
}

TEST(ConvertFolderPosix, AWriteThatFailsPartWayLeavesTheOldFile) {
    CTempDir dir;
    std::string input;
    for (int i = 0; i < 5000; i++)
        input += kCueLine;
    WriteBytes(dir.Path() / "big.txt", input);
    WriteBytes(dir.Path() / "big.vtt", "previous version");
    CString folder = Native(dir.Path());

    int status = RunInChild([&] {
        // A real short write: the file may not grow past 4 KiB, and the signal that would kill us is ignored.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        CRecorder recorder;
        ConvertFolder(folder, CString(), &recorder);
        return recorder.converted.empty() && recorder.failures.size() == 1 &&
               recorder.failures[0].rfind("write ", 0) == 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(dir.Path() / "big.vtt"), "previous version");
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"big.txt", "big.vtt"}));
}

TEST(ConvertFolderPosix, AFolderThatMayNotBeWrittenIsReported) {
    if (geteuid() != 0 && access("/", W_OK) == 0)
        GTEST_SKIP() << "cannot set up a folder that this user may not write";
    CTempDir dir;
    fs::create_directories(dir.Path() / "locked");
    WriteBytes(dir.Path() / "locked" / "a.txt", kCueLine);
    fs::permissions(dir.Path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(dir.Path() / "locked",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    CString folder = Native(dir.Path() / "locked");

    int status = RunInChild([&] {
        // Root may write anywhere: drop to an unprivileged user first.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return false;
        CRecorder recorder;
        ConvertFolder(folder, CString(), &recorder);
        return recorder.converted.empty() && recorder.failures.size() == 1 &&
               recorder.failures[0].rfind("create ", 0) == 0 &&
               recorder.failures[0].find(": Permission denied") != std::string::npos;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(dir.Path() / "locked" / "a.vtt"));
    EXPECT_EQ(NamesIn(dir.Path() / "locked"), std::set<std::string>{"a.txt"});
}

TEST(ConvertFolderPosix, AFolderThatMayNotBeListedIsReported) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "top" / "closed");
    WriteBytes(dir.Path() / "top" / "closed" / "a.txt", kCueLine);
    WriteBytes(dir.Path() / "top" / "open.txt", kCueLine);
    fs::permissions(dir.Path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(dir.Path() / "top", fs::perms::all, fs::perm_options::add);
    fs::permissions(dir.Path() / "top" / "closed", fs::perms::none);
    CString folder = Native(dir.Path() / "top");

    int status = RunInChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return false;
        CRecorder recorder;
        ConvertFolder(folder, CString(), &recorder);
        // The rest of the tree is still converted.
        return recorder.converted.size() == 1 && recorder.failures.size() == 1 &&
               recorder.failures[0].rfind("list ", 0) == 0;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
