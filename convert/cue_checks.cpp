#include "convert/cue_checks.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using View = std::u16string_view;

// The value of a field of digits, and whether it is one; a value past any hour a list holds stops
// growing.
bool ReadDigits(View field, unsigned long long& nValue) {
    nValue = 0;
    for (char16_t c : field) {
        if (c < u'0' || c > u'9')
            return false;
        if (nValue < 100000000000ull)
            nValue = nValue * 10 + (c - u'0');
    }
    return !field.empty();
}

// A field as written: a colon time's fields have at least two digits.
size_t WrittenLength(View field, bool bColon) {
    return bColon && field.size() < 2 ? 2 : field.size();
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool ReadTwoDigits(View field, unsigned& nValue) {
    if (field.size() != 2 || !IsDigit(field[0]) || !IsDigit(field[1]))
        return false;
    nValue = (field[0] - u'0') * 10u + (field[1] - u'0');
    return true;
}

// Nearly every time of a list is HH:MM:SS with two digits each, and a valid one: told apart and read
// with a few tests, before the general reading below.
bool ReadCommonTime(const CCueTime& t, unsigned long long& ms) {
    unsigned nHours, nMinutes, nSeconds;
    if (!ReadTwoDigits(t.hours, nHours) || !ReadTwoDigits(t.minutes, nMinutes) ||
        !ReadTwoDigits(t.seconds, nSeconds) || nMinutes >= 60 || nSeconds >= 60)
        return false;
    ms = ((nHours * 60ull + nMinutes) * 60 + nSeconds) * 1000 + t.nMilliseconds;
    return true;
}

} // namespace

// Why a time is not a WebVTT time, nullptr when it is one (ms is then its milliseconds): hours of two
// digits or more, minutes and seconds of two digits below 60, nothing but digits.
namespace {

// ReadWebVttTime of a time whose fields are written as they stand.
const char16_t* ReadFieldsAsTime(const CCueTime& t, unsigned long long& ms) {
    if (ReadCommonTime(t, ms))
        return nullptr;
    unsigned long long nHours, nMinutes, nSeconds;
    if (!ReadDigits(t.hours, nHours) || !ReadDigits(t.minutes, nMinutes) || !ReadDigits(t.seconds, nSeconds))
        return u"only digits may stand in a time";
    if (WrittenLength(t.hours, t.bColon) < 2)
        return u"hours need two digits";
    if (WrittenLength(t.minutes, t.bColon) != 2)
        return u"minutes need two digits";
    if (WrittenLength(t.seconds, t.bColon) != 2)
        return u"seconds need two digits";
    if (nMinutes >= 60)
        return u"minutes must be below 60";
    if (nSeconds >= 60)
        return u"seconds must be below 60";
    ms = ((nHours * 60 + nMinutes) * 60 + nSeconds) * 1000 + t.nMilliseconds;
    return nullptr;
}

// A label as the list holds it: "00;01;00;00".
CString LabelOf(const CCueTime& t) {
    const char16_t separator = t.bColon ? u':' : u';';
    char frame[24];
    std::snprintf(frame, sizeof frame, "%02lld", t.nFrame);
    return CString(std::u16string(t.hours) + separator + std::u16string(t.minutes) + separator +
                   std::u16string(t.seconds) + separator) +
           AsciiToCString(frame);
}

// What is wrong with the label a computed time was read from: minutes or seconds past 59, or a frame
// number that drop-frame counting skips.
void CheckLabel(const char16_t* pszName, const CCueTime& time, std::vector<CString>& problems) {
    CTimecode label;
    if (ReadTimecode(time, label) && (label.nMinutes >= 60 || label.nSeconds >= 60))
        problems.push_back(
            CString(u"the ") + pszName + u" time " + LabelOf(time) + u" is not a valid time: " +
            (label.nMinutes >= 60 ? u"minutes must be below 60" : u"seconds must be below 60"));
    if (time.bSkippedLabel)
        problems.push_back(LabelOf(time) + u" is a frame number that drop-frame timecode skips");
}

} // namespace

const char16_t* ReadWebVttTime(const CCueTime& t, unsigned long long& ms) {
    if (t.bComputed) {
        ms = t.nWrittenMs;
        return nullptr;
    }
    return ReadFieldsAsTime(t, ms);
}

CString Written(const CCueTime& t) {
    std::u16string text;
    AppendTime(text, t);
    return CString(std::move(text));
}

CString TimeOf(unsigned long long ms) {
    std::u16string text;
    AppendMilliseconds(text, ms);
    return CString(std::move(text));
}

CString Number(long long n) {
    return AsciiToCString(std::to_string(n));
}

void CCueChecker::Check(const CCueTimes& times, std::vector<CString>& problems) {
    problems.clear();
    m_bRunsBackwards = false;
    unsigned long long nStart = 0, nEnd = 0;
    bool bValid = CheckTime(u"start", times.start, nStart, problems);
    bValid = CheckTime(u"end", times.end, nEnd, problems) && bValid;
    if (!bValid)
        return;
    m_bRunsBackwards = nEnd <= nStart;
    if (m_bRunsBackwards)
        problems.push_back(u"the cue ends at " + Written(times.end) + u", not after its start " +
                           Written(times.start));
    if (m_bHasPreviousStart && nStart < m_nPreviousStart)
        problems.push_back(u"the cue starts at " + Written(times.start) + u", before the cue above it (" +
                           TimeOf(m_nPreviousStart) + u")");
    m_bHasPreviousStart = true;
    m_nPreviousStart = nStart;
}

bool CCueChecker::CheckTime(const char16_t* pszName, const CCueTime& time, unsigned long long& ms,
                            std::vector<CString>& problems) const {
    // A computed time is written from milliseconds, always a WebVTT time; the label it was read from
    // may be wrong.
    if (time.bComputed) [[unlikely]]
        CheckLabel(pszName, time, problems);
    const char16_t* why = ReadWebVttTime(time, ms);
    if (why)
        problems.push_back(CString(u"the ") + pszName + u" time " + Written(time) +
                           u" is not a WebVTT time: " + why);
    long long nLast = time.bColon ? m_nLastColonFrame : m_nLastFrame;
    if (time.nFrame < 0 || time.nFrame > nLast)
        problems.push_back(CString(u"the ") + pszName + u" time's frame " + Number(time.nFrame) +
                           u" is outside 0 to " + Number(nLast));
    return why == nullptr;
}
