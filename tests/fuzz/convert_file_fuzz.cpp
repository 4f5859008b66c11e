// Any file, converted: the conversion succeeds and writes a well-formed WebVTT file with as many cues
// as it reports. The file goes through the real reader (in a code page too), translation and writer.
// Converted again in two halves, cut at a byte the input chooses, as the web page's two workers
// convert a large list: where the halves join, they give the same bytes and the same reports.
#include "convert/convert_folder.h"
#include "tests/convert_halves.h"
#include "tests/fuzz/fuzz_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct CCounter : CJoinRecorder {
    CConvertSettings Settings() const override {
        CConvertSettings settings;
        settings.pCodePage = pCodePage;
        settings.guidelines.bOn = bGuidelines;
        return settings;
    }
    void OnConverted(const CFileReport& report) override {
        nCues = report.nCues;
        nWarnings = report.nWarnings;
        nPassedOver = report.nLinesPassedOver;
    }
    void OnFailure(const CString&, const CString&, const CString&) override { bFailed = true; }
    void OnWarning(const CString&, uint64_t nLine, const CString& strWhat, const CWarnedLine&) override {
        warnings.emplace_back(nLine, strWhat.Str());
    }
    const CCodePage* pCodePage = nullptr;
    bool bGuidelines = false;
    uint64_t nCues = 0, nWarnings = 0, nPassedOver = 0;
    bool bFailed = false;
    std::vector<std::pair<uint64_t, std::u16string>> warnings;
};

// Lines that are not UTF-8 are read as Windows-1252, or in a code page of two-byte characters, of
// four-byte ones, or one whose converter keeps state: chosen by the size of the input, so that its
// bytes are all the list's.
const CCodePage* CodePageFor(size_t size) {
    static const char16_t* const kNames[] = {nullptr, u"shift_jis", u"gb18030", u"windows-1258"};
    const char16_t* name = kNames[size % 4];
    return name ? FindCodePage(name) : nullptr;
}

fs::path g_folder;

void RemoveFolder() {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

CString ToCString(const fs::path& p) {
    std::string s = p.string();
    return CString(std::u16string(s.begin(), s.end())); // the folder's name is ASCII
}

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void Fail(const std::string& problem) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
}

// The list converted from nCut on, then from its start to the second half's join point: where they
// join, the two .vtt files one after the other and the reports are what one conversion gave.
void CheckHalves(const fs::path& input, const CCounter& whole, const std::string& wholeVtt, size_t nCut) {
    CCounter second, first;
    second.pCodePage = first.pCodePage = whole.pCodePage;
    second.bGuidelines = first.bGuidelines = whole.bGuidelines;
    const CHalves halves = ConvertInHalves(ToCString(input), ToCString(g_folder / "first.vtt"),
                                           ToCString(g_folder / "second.vtt"), nCut, first, second);
    if (!halves.bSecondStarted)
        Fail("a conversion from the middle did not start");
    if (!halves.bSecondConverted)
        return;
    if (!halves.bFirstStarted)
        Fail("the first half did not start");
    if (!halves.bSameState)
        return;
    if (!halves.bJoined)
        Fail("the first half did not end at the join point");
    if (ReadAll(g_folder / "first.vtt") + ReadAll(g_folder / "second.vtt") != wholeVtt)
        Fail("the halves joined at " + std::to_string(second.nJoinByte) + " wrote other bytes");
    auto warnings = first.warnings;
    for (const auto& [nLine, what] : second.warnings)
        warnings.emplace_back(nLine + halves.nShift, what);
    if (warnings != whole.warnings || first.nCues + second.nCues != whole.nCues ||
        first.nWarnings + second.nWarnings != whole.nWarnings ||
        first.nPassedOver + second.nPassedOver != whole.nPassedOver)
        Fail("the halves joined at " + std::to_string(second.nJoinByte) + " reported otherwise");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "convert-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    g_folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path input = g_folder / "in.txt";
    const fs::path output = g_folder / "in.vtt";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file)
            std::abort();
    }
    CCounter counter;
    counter.pCodePage = CodePageFor(size);
    // Every other size of input is checked against the guidelines too, which changes nothing written.
    counter.bGuidelines = size / 4 % 2 == 1;
    if (!ConvertFile(ToCString(input), ToCString(output), &counter) || counter.bFailed) {
        std::fprintf(stderr, "the conversion failed\n");
        std::abort();
    }
    std::ifstream file(output, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t nCues = 0;
    std::string problem = CheckVttFile(bytes, nCues);
    if (problem.empty() && nCues != counter.nCues)
        problem = std::to_string(nCues) + " cues written, " + std::to_string(counter.nCues) + " reported";
    if (!problem.empty())
        Fail(problem);
    // The cut: a byte of the input chosen by its first bytes.
    if (size >= 4) {
        size_t nCut = (size_t{data[0]} << 16 | size_t{data[1]} << 8 | data[2]) % size;
        CheckHalves(input, counter, bytes, nCut);
    }
    return 0;
}
