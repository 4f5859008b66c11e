#include "convert/timecode.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using View = std::u16string_view;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Fields past this are nonsense in any list; taken as this, the arithmetic below cannot overflow.
constexpr uint64_t kFieldLimit = 1000000;

// The exact fraction is kept for rates 1 to 1000 with at most this many decimals: every product
// below then stays within 64 bits.
constexpr size_t kMostDecimals = 6;
constexpr uint64_t kHighestRate = 1000;

// The rates of NTSC video, written as their decimals, are x000/1001.
struct CNtscRate {
    uint64_t nWritten; // the decimal x 1000
    uint64_t nFrames;  // x
};
constexpr CNtscRate kNtscRates[] = {{23976, 24}, {29970, 30}, {47952, 48}, {59940, 60}, {119880, 120}};

// The nominal rate of timecode: frames counted in a second of labels, the rate rounded up.
uint64_t NominalRate(const CFrameRate& rate) {
    return (rate.nNumerator + rate.nDenominator - 1) / rate.nDenominator;
}

// The rate SMPTE timecode reads a time at: the one given, else 29.97 for HH;MM;SS;FF and 25 for
// HH:MM:SS:FF.
CFrameRate TimecodeRate(const CFrameRate& rate, bool bSemicolon) {
    if (rate.nNumerator != 0)
        return rate;
    CFrameRate assumed;
    assumed.nNumerator = bSemicolon ? 30000 : 25;
    assumed.nDenominator = bSemicolon ? 1001 : 1;
    return assumed;
}

// Frame numbers skipped at the start of each minute but every tenth: 2 at 29.97, 4 at 59.94 where
// the frames follow a ";", else none.
uint64_t DroppedPerMinute(const CFrameRate& rate, bool bSemicolon) {
    if (!bSemicolon || rate.nDenominator != 1001)
        return 0;
    if (rate.nNumerator == 30000)
        return 2;
    if (rate.nNumerator == 60000)
        return 4;
    return 0;
}

// n x 1000 x den / num milliseconds, rounded to the nearest, halves up. Split so that no product
// leaves 64 bits: num is at most 1000 x den, den at most 10^6, n far below 2^63.
uint64_t FramesToMilliseconds(uint64_t nFrames, const CFrameRate& rate) {
    uint64_t q = nFrames / rate.nNumerator, r = nFrames % rate.nNumerator;
    return q * 1000 * rate.nDenominator +
           (r * 2000 * rate.nDenominator + rate.nNumerator) / (2 * rate.nNumerator);
}

uint64_t Capped(uint64_t n) {
    return std::min(n, kFieldLimit);
}

} // namespace

bool ReadTimecodeField(std::u16string_view text, uint64_t& n) {
    if (text.empty())
        return false;
    n = 0;
    for (char16_t c : text) {
        if (!IsDigit(c))
            return false;
        n = Capped(n * 10 + static_cast<uint64_t>(c - u'0'));
    }
    return true;
}

bool ParseFrameRate(std::u16string_view text, CFrameRate& rate) {
    int nPoints = 0, nDigits = 0;
    for (char16_t c : text) {
        if (c == u'.')
            nPoints++;
        else if (IsDigit(c))
            nDigits++;
        else
            return false;
    }
    if (nPoints > 1 || nDigits == 0)
        return false;
    // Read by hand, not with strtod, whose idea of the decimal point follows the locale. The decimal is
    // computed as it always was: the clock reading of every list depends on it to the last bit.
    double dValue = 0, dScale = 1;
    bool bFraction = false;
    for (char16_t c : text) {
        if (c == u'.') {
            bFraction = true;
        } else if (bFraction) {
            dScale /= 10;
            dValue += (c - u'0') * dScale;
        } else {
            dValue = dValue * 10 + (c - u'0');
        }
    }
    if (!(dValue > 0) || !std::isfinite(dValue))
        return false;

    // The exact fraction: the digits over a power of ten, without the zeros that end the decimals.
    View whole = text.substr(0, text.find(u'.'));
    View decimals = whole.size() < text.size() ? text.substr(whole.size() + 1) : View();
    while (!decimals.empty() && decimals.back() == u'0')
        decimals.remove_suffix(1);
    size_t nLeadingZeros = whole.find_first_not_of(u'0');
    whole = nLeadingZeros == View::npos ? View() : whole.substr(nLeadingZeros);
    uint64_t nNumerator = 0, nDenominator = 1;
    if (whole.size() <= 4 && decimals.size() <= kMostDecimals) {
        for (char16_t c : whole)
            nNumerator = nNumerator * 10 + static_cast<uint64_t>(c - u'0');
        for (char16_t c : decimals) {
            nNumerator = nNumerator * 10 + static_cast<uint64_t>(c - u'0');
            nDenominator *= 10;
        }
        uint64_t nCommon = std::gcd(nNumerator, nDenominator);
        nNumerator /= nCommon;
        nDenominator /= nCommon;
        for (const CNtscRate& ntsc : kNtscRates) {
            if (nNumerator * 1000 == ntsc.nWritten * nDenominator) {
                nNumerator = ntsc.nFrames * 1000;
                nDenominator = 1001;
            }
        }
        if (nNumerator < nDenominator || nNumerator > kHighestRate * nDenominator) {
            nNumerator = 0;
            nDenominator = 1;
        }
    }
    rate.dPerSecond = dValue;
    rate.nNumerator = nNumerator;
    rate.nDenominator = nNumerator == 0 ? 1 : nDenominator;
    return true;
}

bool CanReadTimecodeAt(const CFrameRate& rate) {
    return rate.dPerSecond == 0 || rate.nNumerator != 0;
}

long long LastFrameOfSecond(bool bColon, const CFrameRate& rate) {
    if (rate.dPerSecond > 0)
        return static_cast<long long>(std::ceil(std::min(rate.dPerSecond, 1e9))) - 1;
    return bColon ? 24 : 29;
}

bool ParseTimecodeKind(std::u16string_view text, TimecodeKind& kind) {
    if (text == u"clock")
        kind = TimecodeKind::Clock;
    else if (text == u"smpte")
        kind = TimecodeKind::Smpte;
    else
        return false;
    return true;
}

const char* TimecodeKindName(TimecodeKind kind) {
    return kind == TimecodeKind::Smpte ? "smpte" : "clock";
}

CTimeValue TimecodeMilliseconds(const CTimecode& t, TimecodeKind kind, const CFrameRate& givenRate) {
    CTimeValue value;
    const uint64_t nHours = Capped(t.nHours), nMinutes = Capped(t.nMinutes), nSeconds = Capped(t.nSeconds);
    const uint64_t nFrame = static_cast<uint64_t>(std::clamp<long long>(t.nFrame, 0, kFieldLimit));
    const uint64_t nWholeSeconds = (nHours * 60 + nMinutes) * 60 + nSeconds;
    if (kind == TimecodeKind::Clock) {
        value.nMs = static_cast<long long>(nWholeSeconds * 1000 +
                                           FrameMilliseconds(t.nFrame, !t.bSemicolon, givenRate));
        return value;
    }
    const CFrameRate rate = TimecodeRate(givenRate, t.bSemicolon);
    uint64_t nFrames = nWholeSeconds * NominalRate(rate) + nFrame;
    if (uint64_t nDropped = DroppedPerMinute(rate, t.bSemicolon)) {
        uint64_t nTotalMinutes = nHours * 60 + nMinutes;
        nFrames -= nDropped * (nTotalMinutes - nTotalMinutes / 10);
        value.bSkippedLabel = nTotalMinutes % 10 != 0 && nSeconds == 0 && nFrame < nDropped;
    }
    value.nMs = static_cast<long long>(FramesToMilliseconds(nFrames, rate));
    value.nFrames = nFrames;
    value.rate = rate;
    return value;
}

bool ParseTimeOffset(std::u16string_view text, CTimeOffset& offset) {
    if (text.empty()) {
        offset = CTimeOffset();
        return true;
    }
    CTimeOffset parsed;
    parsed.bGiven = true;
    if (text[0] == u'-' || text[0] == u'+') {
        parsed.bNegative = text[0] == u'-';
        text.remove_prefix(1);
    }
    // Hours, minutes and seconds, each a run of digits ended by ":" or ";" but the seconds.
    uint64_t fields[3];
    char16_t separator = 0;
    for (int i = 0; i < 3; i++) {
        size_t nDigits = 0;
        while (nDigits < text.size() && IsDigit(text[nDigits]))
            nDigits++;
        if (nDigits == 0 || (i > 0 && nDigits > 2) || !ReadTimecodeField(text.substr(0, nDigits), fields[i]))
            return false;
        text.remove_prefix(nDigits);
        if (text.empty())
            return false;
        separator = text[0];
        if (i < 2 && separator != u':' && separator != u';')
            return false;
        text.remove_prefix(1);
    }
    if (fields[1] >= 60 || fields[2] >= 60 || text.empty() ||
        std::find_if(text.begin(), text.end(), [](char16_t c) { return !IsDigit(c); }) != text.end())
        return false;
    uint64_t nLast = 0;
    if (separator == u'.') {
        // A fraction of a second: ".5" is 500 ms.
        if (text.size() > 3)
            return false;
        ReadTimecodeField(text, nLast);
        for (size_t i = text.size(); i < 3; i++)
            nLast *= 10;
    } else if (separator == u':' || separator == u';') {
        parsed.bFrames = true;
        if (text.size() > 6)
            return false;
        ReadTimecodeField(text, nLast);
    } else {
        return false;
    }
    parsed.time.nHours = fields[0];
    parsed.time.nMinutes = fields[1];
    parsed.time.nSeconds = fields[2];
    parsed.time.nFrame = static_cast<long long>(nLast);
    parsed.time.bSemicolon = separator == u';';
    offset = parsed;
    return true;
}

std::u16string MakeTimeReading(TimecodeKind kind, const CFrameRate& rate, const CTimeOffset& offset,
                               CTimeReading& reading) {
    reading = CTimeReading(rate);
    reading.kind = kind;
    if (kind == TimecodeKind::Smpte && !CanReadTimecodeAt(rate))
        return u"SMPTE timecode is read at frame rates from 1 to 1000 with at most 6 decimals";
    if (!SetOffset(offset, reading)) {
        std::string last = std::to_string(LastFrameOfSecond(!offset.time.bSemicolon, rate));
        return u"the frame number of the offset is past the last frame of a second (" +
               std::u16string(last.begin(), last.end()) + u" at this frame rate)";
    }
    return std::u16string();
}

bool SetOffset(const CTimeOffset& offset, CTimeReading& reading) {
    reading.bOffset = offset.bGiven;
    reading.offset = CTimeValue();
    reading.bOffsetNegative = offset.bNegative;
    if (!offset.bGiven)
        return true;
    if (!offset.bFrames) {
        reading.offset.nMs = static_cast<long long>(
            ((offset.time.nHours * 60 + offset.time.nMinutes) * 60 + offset.time.nSeconds) * 1000 +
            static_cast<uint64_t>(offset.time.nFrame));
        return true;
    }
    if (offset.time.nFrame > LastFrameOfSecond(!offset.time.bSemicolon, reading.rate))
        return false;
    reading.offset = TimecodeMilliseconds(offset.time, reading.kind, reading.rate);
    return true;
}

long long OffsetMilliseconds(const CTimeReading& reading) {
    return reading.bOffsetNegative ? -reading.offset.nMs : reading.offset.nMs;
}

long long ReadTime(const CTimecode& t, const CTimeReading& reading, bool& bSkippedLabel) {
    CTimeValue value = TimecodeMilliseconds(t, reading.kind, reading.rate);
    bSkippedLabel = value.bSkippedLabel;
    const CTimeValue& offset = reading.offset;
    if (offset.rate.nNumerator != 0 && offset.rate.nNumerator == value.rate.nNumerator &&
        offset.rate.nDenominator == value.rate.nDenominator) {
        // Frames of one rate: added as frames, rounded once.
        long long nFrames = static_cast<long long>(value.nFrames);
        long long nOffsetFrames = static_cast<long long>(offset.nFrames);
        nFrames += reading.bOffsetNegative ? -nOffsetFrames : nOffsetFrames;
        if (nFrames >= 0)
            return static_cast<long long>(FramesToMilliseconds(static_cast<uint64_t>(nFrames), value.rate));
        // Below 0, halves still round up, towards 0.
        uint64_t nBefore = static_cast<uint64_t>(-nFrames);
        uint64_t q = nBefore / value.rate.nNumerator, r = nBefore % value.rate.nNumerator;
        return -static_cast<long long>(q * 1000 * value.rate.nDenominator +
                                       (r * 2000 * value.rate.nDenominator + value.rate.nNumerator - 1) /
                                           (2 * value.rate.nNumerator));
    }
    return value.nMs + OffsetMilliseconds(reading);
}

void AppendMilliseconds(std::u16string& out, unsigned long long nMs) {
    std::string text = std::to_string(nMs / 3600000);
    if (text.size() < 2)
        text.insert(0, 1, '0');
    const unsigned long long parts[] = {nMs / 60000 % 60, nMs / 1000 % 60};
    for (unsigned long long n : parts) {
        text += ':';
        text += static_cast<char>('0' + n / 10);
        text += static_cast<char>('0' + n % 10);
    }
    unsigned long long nRest = nMs % 1000;
    text += '.';
    text += static_cast<char>('0' + nRest / 100);
    text += static_cast<char>('0' + nRest / 10 % 10);
    text += static_cast<char>('0' + nRest % 10);
    out.append(text.begin(), text.end());
}
