// A tree whose owner changes it while quorvale-convert -P walks it: a folder swapped, over and over,
// with a link to a folder outside the tree, and a list with a link to a file outside, each in one
// atomic step (renameat2 with RENAME_EXCHANGE). Whatever the timing, nothing outside the tree is read
// or written, and every run ends with its summary and no failure.
#include "cli/cli.h"

#include "tests/test_support.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>

using testing_support::CTempDir;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::ReadStream;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

std::string List(const std::string& text) {
    std::string list;
    for (int i = 0; i < 3; i++)
        list += std::to_string(i + 1) + " 00;00;0" + std::to_string(i) + ";00 00;00;0" +
                std::to_string(i + 1) + ";00 " + text + "\n";
    return list;
}

// Swaps each pair of names in one step, again and again, until told to stop.
class CSwapper {
  public:
    explicit CSwapper(std::vector<std::pair<fs::path, fs::path>> pairs) : m_pairs(std::move(pairs)) {}
    ~CSwapper() { Stop(); }

    // false when the file system cannot swap names in one step.
    bool CanSwap() const {
        for (const auto& [a, b] : m_pairs) {
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0 ||
                renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
                return false;
        }
        return true;
    }
    void Start() {
        m_thread = std::thread([this] {
            while (!m_bStop.load(std::memory_order_relaxed)) {
                for (const auto& [a, b] : m_pairs) {
                    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                        m_nSwaps.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    void Stop() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    unsigned long Swaps() const { return m_nSwaps.load(); }

  private:
    std::vector<std::pair<fs::path, fs::path>> m_pairs;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<unsigned long> m_nSwaps{0};
};

// Every file below folder, links not followed, with its contents ("" for a link or a folder).
std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        bool bFile = entry.is_regular_file() && !entry.is_symlink();
        files.emplace_back(entry.path().native(), bFile ? ReadBytes(entry.path()) : std::string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(WalkRace, ALinkSwappedInMidWalkNeverLeadsOutOfTheTree) {
    const int kRuns = 300;
    CTempDir dir;
    const fs::path tree = dir.Path() / "tree";
    const fs::path outside = dir.Path() / "outside";
    // The folder a in the tree and the folder outside hold lists of the same names, so that a walk
    // led outside would find each one where it looked.
    for (const fs::path& folder : {tree / "a", outside}) {
        fs::create_directories(folder / "sub");
        const std::string text = folder == outside ? "SECRET" : "inside";
        for (int i = 0; i < 8; i++)
            WriteBytes(folder / ("l" + std::to_string(i) + ".txt"), List(text));
        WriteBytes(folder / "sub" / "s.txt", List(text));
    }
    WriteBytes(outside / "secret.txt", List("SECRET"));
    fs::create_directory_symlink(outside, tree / "b");
    WriteBytes(tree / "notes.txt", List("inside"));
    fs::create_symlink(outside / "secret.txt", tree / "planted.txt");
    const auto outsideBefore = Snapshot(outside);

    CSwapper swapper({{tree / "a", tree / "b"}, {tree / "notes.txt", tree / "planted.txt"}});
    if (!swapper.CanSwap())
        GTEST_SKIP() << "this file system cannot swap two names in one step: " << std::strerror(errno);
    swapper.Start();
    int nBadRuns = 0;
    unsigned long long nFiles = 0;
    // The runs stop early after a few bad ones: those made are the ones recorded.
    int nRun = 0;
    for (; nRun < kRuns && nBadRuns < 5; nRun++) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        int status = RunCli({CString(u"quorvale-convert"), CString(u"-P"), CTempDir::ToCString(tree)}, out,
                            err, false);
        const std::string report = ReadStream(out), errors = ReadStream(err);
        std::fclose(out);
        std::fclose(err);
        unsigned long long nConverted = 0;
        const bool bSummary = std::sscanf(report.c_str(), "%llu file", &nConverted) == 1 &&
                              report.size() > 12 &&
                              report.compare(report.size() - 12, 12, " 0 failures\n") == 0;
        nFiles += nConverted;
        if (status != 0 || !bSummary || !errors.empty()) {
            ADD_FAILURE() << "run " << nRun << ": status " << status << "\n" << report << errors;
            nBadRuns++;
        }
    }
    swapper.Stop();

    RecordProperty("runs", nRun);
    RecordProperty("swaps", static_cast<int>(swapper.Swaps()));
    std::printf("%d runs, %lu swaps, %llu files converted\n", nRun, swapper.Swaps(), nFiles);
    EXPECT_GT(nFiles, 0u);
    // Nothing was written outside, and nothing read there reached the tree.
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    for (const auto& [path, bytes] : Snapshot(tree))
        EXPECT_EQ(bytes.find("SECRET"), std::string::npos) << path;
}

} // namespace
