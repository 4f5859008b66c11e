#include "convert/cue_checks.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using View = std::u16string_view;

bool IsDigits(View field) {
    for (char16_t c : field) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !field.empty();
}

unsigned long long Value(View digits) {
    unsigned long long n = 0;
    for (char16_t c : digits)
        n = n < 100000000000ull ? n * 10 + (c - u'0') : n; // far past any hour a list holds
    return n;
}

// A field as written: a colon time's fields have at least two digits.
size_t WrittenLength(View field, bool bColon) {
    return bColon && field.size() < 2 ? 2 : field.size();
}

// Why a time is not a WebVTT time ("" when it is one): hours of two digits or more, minutes and
// seconds of two digits below 60, nothing but digits.
const char16_t* WhyNotWebVttTime(const CCueTime& t) {
    if (!IsDigits(t.hours) || !IsDigits(t.minutes) || !IsDigits(t.seconds))
        return u"only digits may stand in a time";
    if (WrittenLength(t.hours, t.bColon) < 2)
        return u"hours need two digits";
    if (WrittenLength(t.minutes, t.bColon) != 2)
        return u"minutes need two digits";
    if (WrittenLength(t.seconds, t.bColon) != 2)
        return u"seconds need two digits";
    if (Value(t.minutes) >= 60)
        return u"minutes must be below 60";
    if (Value(t.seconds) >= 60)
        return u"seconds must be below 60";
    return u"";
}

unsigned long long Milliseconds(const CCueTime& t) {
    return ((Value(t.hours) * 60 + Value(t.minutes)) * 60 + Value(t.seconds)) * 1000 + t.nMilliseconds;
}

CString Written(const CCueTime& t) {
    std::u16string text;
    AppendTime(text, t);
    return CString(std::move(text));
}

CString TimeOf(unsigned long long ms) {
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return AsciiToCString(text);
}

CString Number(long long n) {
    return AsciiToCString(std::to_string(n));
}

} // namespace

void CCueChecker::Check(const CCueTimes& times, std::vector<CString>& problems) {
    problems.clear();
    const struct {
        const char16_t* name;
        const CCueTime& time;
    } both[] = {{u"start", times.start}, {u"end", times.end}};

    bool bValid = true;
    for (const auto& t : both) {
        const char16_t* why = WhyNotWebVttTime(t.time);
        if (*why != 0) {
            problems.push_back(CString(u"the ") + t.name + u" time " + Written(t.time) +
                               u" is not a WebVTT time: " + why);
            bValid = false;
        }
        long long nLast = LastFrameOfSecond(t.time.bColon, m_rate);
        if (t.time.nFrame < 0 || t.time.nFrame > nLast)
            problems.push_back(CString(u"the ") + t.name + u" time's frame " + Number(t.time.nFrame) +
                               u" is outside 0 to " + Number(nLast));
    }
    if (!bValid)
        return;

    unsigned long long nStart = Milliseconds(times.start);
    unsigned long long nEnd = Milliseconds(times.end);
    if (nEnd <= nStart)
        problems.push_back(u"the cue ends at " + Written(times.end) + u", not after its start " +
                           Written(times.start));
    if (m_bHasPreviousStart && nStart < m_nPreviousStart)
        problems.push_back(u"the cue starts at " + Written(times.start) + u", before the cue above it (" +
                           TimeOf(m_nPreviousStart) + u")");
    m_bHasPreviousStart = true;
    m_nPreviousStart = nStart;
}
