// Checks of written cues against the limits that broadcasters and streaming services set for delivery:
// reading speed, characters on a line, lines, how long a cue is shown, the gap between two cues.
//
// Everything is computed exactly, on whole milliseconds and whole characters, so that a cue at a limit
// passes: 34 characters shown for 2 s are 17 characters a second, which a limit of 17 allows.
#pragma once

#include "convert/join_state.h"
#include "platform/cstring.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A number as the user writes it ("17", "0.833"): exactly nNumerator / nDenominator.
struct CDecimal {
    uint64_t nNumerator = 0;
    uint64_t nDenominator = 1;
};

// Frames a second, exactly (30000/1001 for 29.97).
struct CFrameFraction {
    uint64_t nFrames = 30;
    uint64_t nPerSeconds = 1;
};

struct CGuidelines {
    bool bOn = false;
    CDecimal maxCps{17, 1};          // characters a second
    uint64_t nMaxChars = 42;         // characters on one line
    uint64_t nMaxLines = 2;          // lines of a cue
    CDecimal minDuration{833, 1000}; // seconds
    CDecimal maxDuration{7, 1};      // seconds
    uint64_t nMinGap = 2;            // frames between a cue's end and the next cue's start
};

// The limits by the names their options have, without the dashes: max-cps, max-chars, max-lines,
// min-duration, max-duration, min-gap.
extern const char* const kGuidelineOptionNames[6];

// Whether name is one of the above.
bool IsGuidelineOption(std::u16string_view name);

// Sets the limit named (see kGuidelineOptionNames) from its value as written, and turns the checks
// on. false with error set, in plain words, when the value is not one the limit takes.
bool SetGuidelineLimit(CGuidelines& guidelines, std::u16string_view name, std::u16string_view value,
                       std::string& error);

// The limits taken together: false with error set when no cue could meet them all (a longest time
// shorter than the shortest).
bool CheckGuidelineLimits(const CGuidelines& guidelines, std::string& error);

// A limit as the options write it: "17", "0.833".
std::string FormatDecimal(const CDecimal& value);

// The characters and lines of a cue's text as a reader sees them: code points, spaces included, line
// breaks not. The text may come in pieces, a pair of surrogates cut between two of them included.
class CCueTextMeasure {
  public:
    void Clear() { *this = CCueTextMeasure(); }
    // A line of text begins.
    void StartLine();
    // More of the current line.
    void Add(std::u16string_view text);

    uint64_t Characters() const { return m_nCharacters; }
    uint64_t Lines() const { return m_nLines; }
    uint64_t LongestLine() const { return m_nLongestLine; }
    // What the next lines add to (see join_state.h).
    void AppendState(std::u16string& state) const {
        for (uint64_t n : {m_nCharacters, m_nLines, m_nLine, m_nLongestLine, uint64_t{m_bAfterHigh}})
            AppendStateNumber(state, n);
    }

  private:
    uint64_t m_nCharacters = 0;
    uint64_t m_nLines = 0;
    uint64_t m_nLine = 0; // characters of the current line
    uint64_t m_nLongestLine = 0;
    bool m_bAfterHigh = false; // the last unit was a high surrogate
};

// A cue as it was written.
struct CWrittenCue {
    // Its times in milliseconds, where both are WebVTT times.
    bool bTimed = false;
    unsigned long long nStartMs = 0, nEndMs = 0;
    uint64_t nCharacters = 0, nLines = 0, nLongestLine = 0;
    // The cue written before it, where there is one with WebVTT times.
    bool bHasPrevious = false;
    unsigned long long nPreviousStartMs = 0, nPreviousEndMs = 0;
};

enum class GuidelineLimit { Cps, Chars, Lines, MinDuration, MaxDuration, Gap };

struct CGuidelineProblem {
    GuidelineLimit limit;
    CString strWhat; // one plain sentence
};

// The option that sets a limit ("max-cps").
const char* GuidelineOptionName(GuidelineLimit limit);

// A cue's characters a second in tenths, rounded up, so that a cue over the limit never shows as at
// it; 0 where it is shown for no time.
uint64_t CpsTenths(uint64_t nCharacters, unsigned long long nDurationMs);

// Checks one cue; problems is emptied and then holds one entry per limit the cue is past. Lines and
// characters are always checked; the times only where the cue has WebVTT times and ends after its
// start; the gap only after a cue that starts no later (a cue that starts before the one above is
// warned about elsewhere). rate counts the frames of the gap.
void CheckGuidelines(const CGuidelines& guidelines, const CWrittenCue& cue, const CFrameFraction& rate,
                     std::vector<CGuidelineProblem>& problems);

struct CTimeReading;
// The frames a second that a gap is counted in: the rate given, exactly (23.976 is 24000/1001);
// without one, 25 for HH:MM:SS:FF times, and for HH;MM;SS;FF times 30 (frames of 33 ms) or, read as
// SMPTE timecode, 29.97.
CFrameFraction GapFrameRate(const CTimeReading& reading, bool bColon);
