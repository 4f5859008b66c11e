/*
 * Parses the guideline options into exact decimals and checks each written cue against them using
 * integer arithmetic only. SetGuidelineLimit fills one field of CGuidelines per option and turns
 * the checks on, and CheckGuidelineLimits then rejects limits that no cue could meet.
 * CCueTextMeasure counts code points and lines as text arrives in pieces. CheckGuidelines compares
 * those counts and the cue's millisecond times against the limits by cross-multiplying, so no
 * division rounds a cue at its limit into a failure. Gap limits are in frames and are turned into
 * milliseconds at the rate GapFrameRate picks.
 */
#include "convert/guidelines.h"

#include "convert/timecode.h"
#include "platform/utf8.h"

#include <cmath>
#include <cstdio>

// GuidelineOptionName indexes this array by GuidelineLimit's value, so the order must stay the
// enum's: Cps first, Gap last.
const char* const kGuidelineOptionNames[6] = {"max-cps",      "max-chars",    "max-lines",
                                              "min-duration", "max-duration", "min-gap"};

namespace {

// Limits are at most this large, and have at most three decimals, so that every product below fits
// in 64 bits but the one of a cue's characters, which CompareProducts handles.
constexpr int kMaxWholeDigits = 6;
// With six whole digits and three decimals, a numerator stays below 10^9 and a denominator is at
// most 1000.
constexpr int kMaxDecimals = 3;

// Compares unit by unit and is true only when both end together, so "max" does not match
// "max-cps", nor "max-cps-x".
bool Matches(std::u16string_view name, const char* psz) {
    size_t i = 0;
    for (; psz[i]; i++)
        if (i >= name.size() || name[i] != static_cast<char16_t>(psz[i]))
            return false;
    return i == name.size();
}

// Digits with at most one full stop ("17", "0.833", ".5", "7."): at most kMaxWholeDigits before it
// (leading zeros aside) and kMaxDecimals after it.
bool ParseDecimal(std::u16string_view text, CDecimal& value) {
    uint64_t nNumerator = 0, nDenominator = 1;
    int nWhole = 0, nDecimals = 0, nDigits = 0;
    bool bPoint = false;
    for (char16_t c : text) {
        if (c == u'.') {
            if (bPoint)
                return false;
            bPoint = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return false;
        nDigits++;
        if (bPoint) {
            if (++nDecimals > kMaxDecimals)
                return false;
            nDenominator *= 10;
        } else if (nNumerator > 0 || c != u'0') {
            if (++nWhole > kMaxWholeDigits)
                return false;
        }
        nNumerator = nNumerator * 10 + static_cast<uint64_t>(c - u'0');
    }
    // An empty value or a lone "." has no digits and is refused.
    if (nDigits == 0)
        return false;
    // Trailing decimal zeros are cut: "1.50" reads as 150/100 and is kept as 15/10, while "7."
    // stays 7/1.
    while (nDenominator > 1 && nNumerator % 10 == 0) {
        nNumerator /= 10;
        nDenominator /= 10;
    }
    value = {nNumerator, nDenominator};
    return true;
}

bool ParseWhole(std::u16string_view text, uint64_t& nValue) {
    CDecimal value;
    // A whole number is a decimal without a full stop, so it has the same six-digit limit, and its
    // denominator is 1.
    if (text.find(u'.') != std::u16string_view::npos || !ParseDecimal(text, value))
        return false;
    nValue = value.nNumerator;
    return true;
}

// a * b compared with c * d, without overflow: -1, 0 or 1.
int CompareProducts(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    // Splits each factor into 32-bit halves and sums the four partial products into a 128-bit
    // result held as a high and a low word.
    auto multiply = [](uint64_t x, uint64_t y, uint64_t& high, uint64_t& low) {
        uint64_t xl = x & 0xFFFFFFFFu, xh = x >> 32, yl = y & 0xFFFFFFFFu, yh = y >> 32;
        uint64_t ll = xl * yl, lh = xl * yh, hl = xh * yl, hh = xh * yh;
        // Three terms, each below 2^32, cannot overflow; the bits of middle above 32 carry into
        // high.
        uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
        low = (middle << 32) | (ll & 0xFFFFFFFFu);
        high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
    };
    uint64_t abHigh, abLow, cdHigh, cdLow;
    multiply(a, b, abHigh, abLow);
    multiply(c, d, cdHigh, cdLow);
    // Comparing the high words first and then the low words orders the two 128-bit products.
    if (abHigh != cdHigh)
        return abHigh < cdHigh ? -1 : 1;
    if (abLow != cdLow)
        return abLow < cdLow ? -1 : 1;
    return 0;
}

CString Text(const std::string& text) {
    return AsciiToCString(text);
}

std::string Whole(uint64_t n) {
    return std::to_string(n);
}

// Milliseconds as seconds: "0.500".
std::string Seconds(unsigned long long nMs) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", nMs / 1000, nMs % 1000);
    return text;
}

const char* Plural(uint64_t n, const char* pszOne, const char* pszMany) {
    return n == 1 ? pszOne : pszMany;
}

// The shortest gap in milliseconds, as times are written, that holds nFrames frames: the exact
// length rounded down, as each of the two times of a gap may have been rounded by up to half a
// millisecond. So a gap of two frames at 29.97 (66.73 ms) is met by 66 ms, at 25 only by 80 ms.
uint64_t GapMs(uint64_t nFrames, const CFrameFraction& rate) {
    // The division truncates: two frames at 30000/1001 give 2 * 1000 * 1001 / 30000 = 66, and at
    // 25/1 give 2000 / 25 = 80.
    return nFrames * 1000 * rate.nPerSeconds / rate.nFrames;
}

// The whole frames that a gap of nMs holds, by the same rule.
uint64_t GapFrames(unsigned long long nMs, const CFrameFraction& rate) {
    // Starts one above the estimated count and steps down until GapMs of the count fits, so the
    // answer agrees with GapMs. At 25 fps, 79 ms gives 1975 / 1000 + 1 = 2; GapMs(2) is 80 > 79,
    // so the result is 1.
    uint64_t nFrames = nMs * rate.nFrames / (1000 * rate.nPerSeconds) + 1;
    while (nFrames > 0 && nMs < GapMs(nFrames, rate))
        nFrames--;
    return nFrames;
}

} // namespace

bool IsGuidelineOption(std::u16string_view name) {
    for (const char* pszName : kGuidelineOptionNames)
        if (Matches(name, pszName))
            return true;
    return false;
}

bool SetGuidelineLimit(CGuidelines& guidelines, std::u16string_view name, std::u16string_view value,
                       std::string& error) {
    bool bOk = false;
    if (Matches(name, "max-cps")) {
        // max-cps must be above zero: a limit of 0 would put every cue with a character past it.
        bOk = ParseDecimal(value, guidelines.maxCps) && guidelines.maxCps.nNumerator > 0;
        if (!bOk)
            error = "--max-cps takes characters a second, a positive number such as 17 or 15.5";
    } else if (Matches(name, "max-chars")) {
        bOk = ParseWhole(value, guidelines.nMaxChars) && guidelines.nMaxChars > 0;
        if (!bOk)
            error = "--max-chars takes characters on a line, a whole number from 1, such as 42";
    } else if (Matches(name, "max-lines")) {
        bOk = ParseWhole(value, guidelines.nMaxLines) && guidelines.nMaxLines > 0;
        if (!bOk)
            error = "--max-lines takes lines of a cue, a whole number from 1, such as 2";
    } else if (Matches(name, "min-duration")) {
        // Only min-duration may be 0, which no cue shown for any time falls below.
        bOk = ParseDecimal(value, guidelines.minDuration);
        if (!bOk)
            error = "--min-duration takes seconds, a number such as 0.833 or 1 (at most 3 decimals)";
    } else if (Matches(name, "max-duration")) {
        bOk = ParseDecimal(value, guidelines.maxDuration) && guidelines.maxDuration.nNumerator > 0;
        if (!bOk)
            error = "--max-duration takes seconds, a positive number such as 7 (at most 3 decimals)";
    } else if (Matches(name, "min-gap")) {
        // A gap of 0 gives GapMs 0, which any touching cue meets; overlaps are still reported.
        bOk = ParseWhole(value, guidelines.nMinGap);
        if (!bOk)
            error = "--min-gap takes frames, a whole number such as 2 (0: cues may touch)";
    } else {
        error = "no such limit";
    }
    // Any accepted limit turns all the checks on, with the other limits keeping their defaults.
    if (bOk)
        guidelines.bOn = true;
    return bOk;
}

bool CheckGuidelineLimits(const CGuidelines& guidelines, std::string& error) {
    // Tests max < min as max * minDen < min * maxDen: max 0.5 (5/10) against min 0.833 gives 5000
    // < 8330, an error.
    if (CompareProducts(guidelines.maxDuration.nNumerator, guidelines.minDuration.nDenominator,
                        guidelines.minDuration.nNumerator, guidelines.maxDuration.nDenominator) < 0) {
        error = "--max-duration " + FormatDecimal(guidelines.maxDuration) + " is below --min-duration " +
                FormatDecimal(guidelines.minDuration) + ": no cue could meet both";
        return false;
    }
    return true;
}

std::string FormatDecimal(const CDecimal& value) {
    // Writes the remainder with as many digits as the denominator has zeros, least significant
    // first: 5/100 gives "05", so "0.05". The loop relies on the denominator being a power of ten,
    // as ParseDecimal makes it.
    std::string text = Whole(value.nNumerator / value.nDenominator);
    uint64_t nFraction = value.nNumerator % value.nDenominator;
    if (nFraction == 0)
        return text;
    std::string digits;
    for (uint64_t nScale = value.nDenominator; nScale > 1; nScale /= 10) {
        digits.insert(digits.begin(), static_cast<char>('0' + nFraction % 10));
        nFraction /= 10;
    }
    // 150/100 would give "50" here, then "5".
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    return text + "." + digits;
}

// Clearing the surrogate flag keeps a high surrogate at the end of one line from pairing with a
// low one that starts the next.
void CCueTextMeasure::StartLine() {
    m_nLines++;
    m_nLine = 0;
    m_bAfterHigh = false;
}

void CCueTextMeasure::Add(std::u16string_view text) {
    for (char16_t c : text) {
        // A low surrogate right after a high one, even across two calls, completes one code point
        // and is not counted again; a lone surrogate of either kind counts as one character.
        bool bLow = IsLowSurrogate(c);
        // The second half of a pair is the same character.
        if (!(bLow && m_bAfterHigh)) {
            m_nLine++;
            m_nCharacters++;
        }
        m_bAfterHigh = IsHighSurrogate(c);
    }
    // Updated after each piece, so a line that comes over several calls is measured at its length
    // so far.
    if (m_nLine > m_nLongestLine)
        m_nLongestLine = m_nLine;
}

const char* GuidelineOptionName(GuidelineLimit limit) {
    return kGuidelineOptionNames[static_cast<int>(limit)];
}

uint64_t CpsTenths(uint64_t nCharacters, unsigned long long nDurationMs) {
    if (nDurationMs == 0)
        return 0;
    // Past any real cue (a hundred terabytes of text), shown nearly, kept from overflowing.
    while (nCharacters > 100000000000000ull) {
        nCharacters /= 10;
        nDurationMs = nDurationMs / 10 + 1;
    }
    // Adding nDurationMs - 1 before dividing rounds up: 35 characters in 2000 ms give (350000 +
    // 1999) / 2000 = 175, shown as 17.5.
    return (nCharacters * 10000 + nDurationMs - 1) / nDurationMs;
}

void CheckGuidelines(const CGuidelines& guidelines, const CWrittenCue& cue, const CFrameFraction& rate,
                     std::vector<CGuidelineProblem>& problems) {
    // The caller's vector is emptied first, so it can be reused from cue to cue.
    problems.clear();
    if (cue.nLongestLine > guidelines.nMaxChars)
        problems.push_back(
            {GuidelineLimit::Chars, Text("a line of " + Whole(cue.nLongestLine) + " characters (at most " +
                                         Whole(guidelines.nMaxChars) + ")")});
    if (cue.nLines > guidelines.nMaxLines)
        problems.push_back({GuidelineLimit::Lines, Text(Whole(cue.nLines) + " lines (at most " +
                                                        Whole(guidelines.nMaxLines) + ")")});
    if (!cue.bTimed)
        return;
    // A cue that ends at or before its start skips the speed and duration checks but still reaches
    // the gap check.
    if (cue.nEndMs > cue.nStartMs) {
        unsigned long long nDuration = cue.nEndMs - cue.nStartMs;
        // characters / (duration / 1000) > numerator / denominator
        if (CompareProducts(cue.nCharacters, 1000 * guidelines.maxCps.nDenominator,
                            guidelines.maxCps.nNumerator, nDuration) > 0) {
            uint64_t nTenths = CpsTenths(cue.nCharacters, nDuration);
            problems.push_back({GuidelineLimit::Cps, Text(Whole(nTenths / 10) + "." + Whole(nTenths % 10) +
                                                          " characters a second (at most " +
                                                          FormatDecimal(guidelines.maxCps) + ")")});
        }
        // Tests duration * den < num * 1000: 800 ms against 0.833 gives 800000 < 833000, too
        // short.
        if (CompareProducts(nDuration, guidelines.minDuration.nDenominator, guidelines.minDuration.nNumerator,
                            1000) < 0)
            problems.push_back(
                {GuidelineLimit::MinDuration, Text("shown for " + Seconds(nDuration) + " s (at least " +
                                                   FormatDecimal(guidelines.minDuration) + " s)")});
        if (CompareProducts(nDuration, guidelines.maxDuration.nDenominator, guidelines.maxDuration.nNumerator,
                            1000) > 0)
            problems.push_back(
                {GuidelineLimit::MaxDuration, Text("shown for " + Seconds(nDuration) + " s (at most " +
                                                   FormatDecimal(guidelines.maxDuration) + " s)")});
    }
    // The gap is checked only after a timed previous cue that starts no later than this one.
    if (!cue.bHasPrevious || cue.nStartMs < cue.nPreviousStartMs)
        return;
    // An overlap is reported whatever nMinGap is, even 0, as the time the start falls before the
    // previous end.
    if (cue.nStartMs < cue.nPreviousEndMs) {
        problems.push_back({GuidelineLimit::Gap,
                            Text("the cue starts " + Seconds(cue.nPreviousEndMs - cue.nStartMs) +
                                 " s before the cue above it ends (at least " + Whole(guidelines.nMinGap) +
                                 " " + Plural(guidelines.nMinGap, "frame", "frames") + " between cues)")});
        return;
    }
    unsigned long long nGap = cue.nStartMs - cue.nPreviousEndMs;
    // At 25 fps with nMinGap 2, GapMs is 80: a gap of 80 ms passes, and one of 79 ms is reported
    // as 1 frame.
    if (nGap >= GapMs(guidelines.nMinGap, rate))
        return;
    uint64_t nFrames = GapFrames(nGap, rate);
    problems.push_back(
        {GuidelineLimit::Gap, Text(Whole(nFrames) + " " + Plural(nFrames, "frame", "frames") +
                                   " after the cue above it (at least " + Whole(guidelines.nMinGap) + ")")});
}

CFrameFraction GapFrameRate(const CTimeReading& reading, bool bColon) {
    const CFrameRate& rate = reading.rate;
    if (rate.nNumerator > 0)
        return {rate.nNumerator, rate.nDenominator};
    // The negated test also catches NaN, so any rate not above zero takes the defaults for the
    // kind of time.
    if (!(rate.dPerSecond > 0)) {
        if (bColon)
            return {25, 1};
        return reading.kind == TimecodeKind::Smpte ? CFrameFraction{30000, 1001} : CFrameFraction{30, 1};
    }
    // A rate past those timecode is read at has no exact fraction: as written, to a thousandth.
    double dThousandths = std::round(rate.dPerSecond * 1000);
    // Clamped to between 1/1000 and 10^6 frames a second, so nFrames is never zero, as GapMs and
    // GapFrames divide by it; 23.976 read without a fraction becomes 23976/1000.
    if (dThousandths > 1e9)
        return {1000000, 1};
    if (dThousandths < 1)
        return {1, 1000};
    return {static_cast<uint64_t>(dThousandths), 1000};
}
