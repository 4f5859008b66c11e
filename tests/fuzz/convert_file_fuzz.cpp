// Any file, converted: the conversion succeeds and writes a well-formed WebVTT file with as many cues
// as it reports. The file goes through the real reader (in a code page too), translation and writer.
#include "convert/convert_folder.h"
#include "tests/fuzz/fuzz_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

struct CCounter : CConvertObserver {
    CConvertSettings Settings() const override {
        CConvertSettings settings;
        settings.pCodePage = pCodePage;
        settings.guidelines.bOn = bGuidelines;
        return settings;
    }
    void OnConverted(const CFileReport& report) override { nCues = report.nCues; }
    void OnFailure(const CString&, const CString&, const CString&) override { bFailed = true; }
    const CCodePage* pCodePage = nullptr;
    bool bGuidelines = false;
    uint64_t nCues = 0;
    bool bFailed = false;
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
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
