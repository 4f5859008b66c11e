// Any line, translated: a cue line gives a well-formed block, any other line no block, and the text
// that a continuation adds is a well-formed text line. The input's bytes are taken as UTF-16LE units.
#include "convert/cue_line.h"
#include "tests/fuzz/fuzz_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string& what, const std::u16string& line) {
    std::fprintf(stderr, "%s for the line (UTF-16 units):", what.c_str());
    for (char16_t c : line)
        std::fprintf(stderr, " %04X", static_cast<unsigned>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

// A reading that computes times: SMPTE timecode at a rate of its own or without, an offset back or
// forth; chosen by the size of the input.
CTimeReading ComputingReading(size_t size) {
    static const struct {
        TimecodeKind kind;
        const char16_t* rate;
        const char16_t* offset;
    } kReadings[] = {
        {TimecodeKind::Smpte, u"", u""},
        {TimecodeKind::Smpte, u"23.976", u"-10:00:00:00"},
        {TimecodeKind::Smpte, u"59.94", u"+00;00;01;30"},
        {TimecodeKind::Clock, u"", u"-00:00:01.500"},
    };
    const auto& chosen = kReadings[size % 4];
    CFrameRate rate;
    CTimeOffset offset;
    if (*chosen.rate && !ParseFrameRate(std::u16string_view(chosen.rate), rate))
        std::abort();
    CTimeReading reading;
    if (!ParseTimeOffset(chosen.offset, offset) ||
        !MakeTimeReading(chosen.kind, rate, offset, reading).empty())
        std::abort();
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string line;
    for (size_t i = 0; i + 1 < size; i += 2)
        line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // The reader never hands on a line feed inside a line.
    if (line.find(u'\n') != std::u16string::npos)
        return -1;

    CueLineKind kind;
    CString strBlock = TranslateCueLine(CString(line), kind);
    std::string problem;
    if (kind == CueLineKind::Cue)
        problem = CheckCueBlock(strBlock.Str());
    else if (!strBlock.IsEmpty())
        problem = "a block for a line that is not a cue line";
    if (!problem.empty())
        Fail(problem, line);
    if (kind == CueLineKind::Continuation) {
        CString strText = ContinuationText(CString(line));
        if (strText.IsEmpty())
            Fail("an empty continuation text (it would end the cue)", line);
        problem = CheckTextLine(strText.Str());
        if (!problem.empty())
            Fail("continuation: " + problem, line);
    }

    // How times are read changes the times written, never what a line is.
    CueLineKind kindComputed;
    strBlock = TranslateCueLine(CString(line), kindComputed, ComputingReading(size));
    if (kindComputed != kind)
        Fail("another kind of line under SMPTE timecode or an offset", line);
    if (kind == CueLineKind::Cue) {
        problem = CheckCueBlock(strBlock.Str());
        if (!problem.empty())
            Fail("computed times: " + problem, line);
    }
    return 0;
}
