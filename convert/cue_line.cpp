#include "convert/cue_line.h"

#include "convert/unit_scan.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using View = std::u16string_view;

// The separators of the fields of a cue line: spaces, and tabs as many tools write them. Nearly every
// character is above the space, so one comparison passes it over.
struct CFieldSeparator {
    static bool Is(char16_t c) { return c <= u' ' && (c == u' ' || c == u'\t'); }
};

// The separator of the fields of a time.
struct CSemicolon {
    static bool Is(char16_t c) { return c == u';'; }
};

// Cuts tokens off a line the way a tokenizer with a set of separator characters does: separators in
// front of a token are skipped, the token ends at the next separator, and that one separator is
// consumed.
template <typename Separator> class CTokenizer {
  public:
    explicit CTokenizer(View text) : m_text(text) {}

    bool Next(View& token) {
        while (m_nPos < m_text.size() && Separator::Is(m_text[m_nPos]))
            m_nPos++;
        if (m_nPos == m_text.size())
            return false;
        size_t start = m_nPos;
        while (m_nPos < m_text.size() && !Separator::Is(m_text[m_nPos]))
            m_nPos++;
        token = View(m_text.data() + start, m_nPos - start);
        m_bEndedBySeparator = m_nPos < m_text.size();
        if (m_bEndedBySeparator)
            m_nPos++; // the separator that ended the token
        return true;
    }

    // Whether a separator ended the last token, rather than the end of the text.
    bool EndedBySeparator() const { return m_bEndedBySeparator; }
    // The separator that ended the last token, where one did.
    char16_t EndedBy() const { return m_text[m_nPos - 1]; }

    // Everything after the separator that ended the last token.
    View Rest() const { return View(m_text.data() + m_nPos, m_text.size() - m_nPos); }

  private:
    View m_text;
    size_t m_nPos = 0;
    bool m_bEndedBySeparator = false;
};

using CLineTokenizer = CTokenizer<CFieldSeparator>;

bool IsCRuntimeSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The decimal number at the start of a frame field: white space skipped, one optional sign, then
// digits up to the first other character. No digits gives 0; a huge number saturates.
long long ParseFrameNumber(View field) {
    // Nearly every frame field is two digits.
    if (field.size() == 2 && field[0] >= u'0' && field[0] <= u'9' && field[1] >= u'0' && field[1] <= u'9')
        return (field[0] - u'0') * 10 + (field[1] - u'0');
    size_t i = 0;
    while (i < field.size() && IsCRuntimeSpace(field[i]))
        i++;
    bool bNegative = false;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) {
        bNegative = field[i] == u'-';
        i++;
    }
    long long n = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; i++) {
        if (n < 1000000)
            n = n * 10 + (field[i] - u'0');
    }
    return bNegative ? -n : n;
}

// "HH;MM;SS;FF": hours, minutes and seconds end at a ";" (runs of ";" count as one), the frame field
// is everything after the ";" that ended the seconds. false when a field is missing or the frame
// field is empty.
bool SplitTime(View token, CCueTime& t) {
    CTokenizer<CSemicolon> fields(token);
    if (!fields.Next(t.hours) || !fields.Next(t.minutes) || !fields.Next(t.seconds))
        return false;
    View frame = fields.Rest();
    if (frame.empty())
        return false;
    t.nFrame = ParseFrameNumber(frame);
    return true;
}

// "HH:MM:SS:FF" as lists made for PAL video write it: four runs of digits, each ended by one ":" but
// the last. false for anything else, mostly at its first character that is not a digit.
// Most tokens are told apart from a colon time at their first character that is not a digit: it is
// no ":" (a cue number has none, a semicolon time has ";").
bool StartsLikeColonTime(View token) {
    size_t nDigits = 0;
    while (nDigits < token.size() && token[nDigits] >= u'0' && token[nDigits] <= u'9')
        nDigits++;
    return nDigits > 0 && nDigits < token.size() && token[nDigits] == u':';
}

bool SplitColonTime(View token, CCueTime& t) {
    if (!StartsLikeColonTime(token))
        return false;
    View fields[4];
    size_t nPos = 0;
    for (size_t i = 0; i < 4; i++) {
        size_t nStart = nPos;
        while (nPos < token.size() && token[nPos] >= u'0' && token[nPos] <= u'9')
            nPos++;
        if (nPos == nStart)
            return false;
        fields[i] = token.substr(nStart, nPos - nStart);
        if (i < 3 && (nPos == token.size() || token[nPos++] != u':'))
            return false;
    }
    if (nPos != token.size())
        return false;
    t.hours = fields[0];
    t.minutes = fields[1];
    t.seconds = fields[2];
    t.nFrame = ParseFrameNumber(fields[3]);
    t.bColon = true;
    return true;
}

// The start and the end time as HH;MM;SS;FF, after a leading token or from the first token on. tokens
// goes on after the first token, and ends after the end time.
bool FindSemicolonTimes(View first, bool bLeading, CLineTokenizer& tokens, CCueTimes& times) {
    View startToken = first, endToken;
    if (bLeading && !tokens.Next(startToken))
        return false;
    times.start.bColon = times.end.bColon = false;
    return tokens.Next(endToken) && SplitTime(startToken, times.start) && SplitTime(endToken, times.end);
}

// The start and the end time as HH:MM:SS:FF, as lists made for PAL video write them: the first two
// tokens, or the two after a leading token. Tried only where the line has no semicolon times, so that
// those lines read as they always have.
bool FindColonTimes(View first, bool bLeading, CLineTokenizer& tokens, CCueTimes& times) {
    View second, third;
    if (!tokens.Next(second))
        return false;
    if (SplitColonTime(first, times.start) && SplitColonTime(second, times.end))
        return true;
    return bLeading && SplitColonTime(second, times.start) && tokens.Next(third) &&
           SplitColonTime(third, times.end);
}

char16_t* PutText(char16_t* p, View text) {
    for (char16_t c : text)
        *p++ = c;
    return p;
}

// A field of a colon time has at least two digits when written; any other is written as it stands.
size_t WrittenLength(View field, bool bColon) {
    return bColon && field.size() < 2 ? 2 : field.size();
}

char16_t* PutField(char16_t* p, View field, bool bColon) {
    if (bColon && field.size() < 2)
        *p++ = u'0';
    return PutText(p, field);
}

size_t TimeLength(const CCueTime& t) {
    return WrittenLength(t.hours, t.bColon) + WrittenLength(t.minutes, t.bColon) +
           WrittenLength(t.seconds, t.bColon) + 6;
}

// "HH:MM:SS.mmm"
char16_t* PutTime(char16_t* p, const CCueTime& t) {
    p = PutField(p, t.hours, t.bColon);
    *p++ = u':';
    p = PutField(p, t.minutes, t.bColon);
    *p++ = u':';
    p = PutField(p, t.seconds, t.bColon);
    *p++ = u'.';
    *p++ = static_cast<char16_t>(u'0' + t.nMilliseconds / 100);
    *p++ = static_cast<char16_t>(u'0' + t.nMilliseconds / 10 % 10);
    *p++ = static_cast<char16_t>(u'0' + t.nMilliseconds % 10);
    return p;
}

// "HH:MM:SS.mmm --> HH:MM:SS.mmm", written in place: one resize rather than an append for each piece.
void AppendTimingLine(std::u16string& out, const CCueTime& start, const CCueTime& end) {
    constexpr View kArrow = u" --> ";
    size_t nLength = TimeLength(start) + kArrow.size() + TimeLength(end);
    // Timing lines are short: put together on the stack and appended in one copy, the string neither
    // zero-filled nor tested piece by piece. Only times with very long fields are written in place.
    char16_t line[64];
    char16_t* p = nLength <= std::size(line) ? line : nullptr;
    if (!p) {
        size_t nStart = out.size();
        out.resize(nStart + nLength);
        p = out.data() + nStart;
    }
    char16_t* pBegin = p;
    p = PutTime(p, start);
    p = PutText(p, kArrow);
    PutTime(p, end);
    if (pBegin == line)
        out.append(line, nLength);
}

// The cue text, from the tokens just after the end time. Where spaces alone follow the end time, the
// text begins after the one space that ended it, so spaces after that one are text. Where a tab is
// among them, they are the columns of a list laid out with tabs, and the text begins at the first
// character that is neither. false when that character lies beyond this part of a longer line.
bool FindCueText(const CLineTokenizer& tokens, bool bLineGoesOn, View& cueText) {
    cueText = tokens.Rest();
    bool bTab = tokens.EndedBySeparator() && tokens.EndedBy() == u'\t';
    size_t nLayout = 0;
    for (; nLayout < cueText.size() && CFieldSeparator::Is(cueText[nLayout]); nLayout++)
        bTab = bTab || cueText[nLayout] == u'\t';
    if (!bTab)
        return true;
    if (bLineGoesOn && nLayout == cueText.size())
        return false;
    cueText.remove_prefix(nLayout);
    return true;
}

View StripByteOrderMark(View token) {
    static constexpr char16_t kUtf8MarkAsBytes[] = {0xEF, 0xBB, 0xBF};
    if (token.substr(0, 3) == View(kUtf8MarkAsBytes, 3))
        return token.substr(3);
    if (!token.empty() && token[0] == 0xFEFF)
        return token.substr(1);
    return token;
}

} // namespace

namespace {

bool IsCarriageReturnOrNul(char16_t c) {
    return c == u'\r' || c == u'\0';
}

// The first carriage return or NUL in text, or npos.
size_t FindCarriageReturnOrNul(View text) {
    size_t i = FindEitherUnit(text.data(), text.size(), u'\r', u'\0');
    return i == text.size() ? View::npos : i;
}

// The times of a cue as the reading computes them, moved by its offset. false where a time's hours,
// minutes or seconds are not digits: such a cue is written as its fields stand, and warned about.
bool ComputeTimes(const CTimeReading& reading, CCueTimes& times) {
    CTimecode start, end;
    if (!ReadTimecode(times.start, start) || !ReadTimecode(times.end, end))
        return false;
    times.nMovedStartMs = ReadTime(start, reading, times.start.bSkippedLabel);
    times.nMovedEndMs = ReadTime(end, reading, times.end.bSkippedLabel);
    times.bLeftOut = times.nMovedEndMs <= 0 && reading.bOffset;
    times.bStartMoved = times.nMovedStartMs < 0 && !times.bLeftOut;
    const struct {
        CCueTime& time;
        long long nMs;
    } both[] = {{times.start, times.nMovedStartMs}, {times.end, times.nMovedEndMs}};
    for (const auto& one : both) {
        one.time.bComputed = true;
        one.time.nWrittenMs = static_cast<unsigned long long>(std::max(one.nMs, 0LL));
        one.time.nMilliseconds = static_cast<unsigned>(one.time.nWrittenMs % 1000);
    }
    return true;
}

// The first dash in text at or after nFrom, or npos.
size_t FindDash(View text, size_t nFrom) {
    size_t i = nFrom + FindEitherUnit(text.data() + nFrom, text.size() - nFrom, u'-', u'-');
    return i == text.size() ? View::npos : i;
}

} // namespace

bool ReadTimecode(const CCueTime& time, CTimecode& timecode) {
    if (!ReadTimecodeField(time.hours, timecode.nHours) ||
        !ReadTimecodeField(time.minutes, timecode.nMinutes) ||
        !ReadTimecodeField(time.seconds, timecode.nSeconds))
        return false;
    timecode.nFrame = time.nFrame;
    timecode.bSemicolon = !time.bColon;
    return true;
}

void AppendTime(std::u16string& out, const CCueTime& time) {
    if (time.bComputed) {
        AppendMilliseconds(out, time.nWrittenMs);
        return;
    }
    size_t nStart = out.size();
    out.resize(nStart + TimeLength(time));
    PutTime(out.data() + nStart, time);
}

std::u16string_view CleanLine(std::u16string_view line, std::u16string& scratch) {
    // Most lines hold no carriage return but the one of a CR LF line end, and no NUL: they need no copy.
    size_t nFirst = FindCarriageReturnOrNul(line);
    if (nFirst == View::npos)
        return line;
    if (nFirst + 1 == line.size())
        return line.substr(0, nFirst);
    scratch.assign(line.data(), nFirst);
    for (size_t i = nFirst + 1; i < line.size(); i++) {
        if (!IsCarriageReturnOrNul(line[i]))
            scratch += line[i];
    }
    return scratch;
}

bool IsAllSpaces(std::u16string_view text) {
    return text.find_first_not_of(u' ') == View::npos;
}

void CCueTextEscaper::Append(std::u16string& out, View text) {
    size_t i = 0;
    while (i < text.size()) {
        if (m_nDashes == 0) {
            // Text without a dash, nearly all of it, goes out in one copy.
            size_t nDash = FindDash(text, i);
            size_t nEnd = nDash == View::npos ? text.size() : nDash;
            out.append(text.data() + i, nEnd - i);
            i = nEnd;
            if (i == text.size())
                break;
        }
        char16_t c = text[i++];
        if (c == u'-') {
            if (m_nDashes == 2)
                out += u'-'; // only the last two can begin an arrow
            else
                m_nDashes++;
            continue;
        }
        if (c == u'>' && m_nDashes == 2) {
            out += u"--&gt;";
        } else {
            out.append(m_nDashes, u'-');
            out += c;
        }
        m_nDashes = 0;
    }
}

void CCueTextEscaper::Finish(std::u16string& out) {
    out.append(m_nDashes, u'-');
    m_nDashes = 0;
}

CueLineKind TranslateCueLine(View text, bool bLineGoesOn, const CTimeReading& reading, std::u16string& timing,
                             View& cueText, CCueTimes& times) {
    // A line of spaces is blank, and so is one that holds nothing else but the file's mark.
    size_t nFirst = text.find_first_not_of(u' ');
    if (nFirst == View::npos || IsAllSpaces(StripByteOrderMark(text.substr(nFirst))))
        return bLineGoesOn ? CueLineKind::SpacesSoFar : CueLineKind::Blank;

    // Fields are separated by spaces, or by tabs as many tools write them, and runs of either count as one.
    CLineTokenizer tokens(text);
    View first;
    if (!tokens.Next(first))
        return CueLineKind::Continuation;
    // The mark of the file's encoding may stand in front of the first token; it is never part of it.
    first = StripByteOrderMark(first);
    // A first token without ";" is a leading token (a cue number, say), which is dropped.
    const bool bLeading = first.find(u';') == View::npos;
    const CLineTokenizer afterFirst = tokens;

    if (!FindSemicolonTimes(first, bLeading, tokens, times)) {
        tokens = afterFirst;
        if (!FindColonTimes(first, bLeading, tokens, times))
            return CueLineKind::Continuation;
    }
    // The end time must end where it can be seen whole, within this part of the line.
    if (bLineGoesOn && !tokens.EndedBySeparator())
        return CueLineKind::Continuation;
    if (!FindCueText(tokens, bLineGoesOn, cueText))
        return CueLineKind::Continuation;

    if (reading.ComputesTimes() && ComputeTimes(reading, times)) {
        AppendMilliseconds(timing, times.start.nWrittenMs);
        timing += u" --> ";
        AppendMilliseconds(timing, times.end.nWrittenMs);
        return CueLineKind::Cue;
    }
    times.start.bComputed = times.end.bComputed = false;
    times.start.nMilliseconds = FrameMilliseconds(times.start.nFrame, times.start.bColon, reading.rate);
    times.end.nMilliseconds = FrameMilliseconds(times.end.nFrame, times.end.bColon, reading.rate);
    AppendTimingLine(timing, times.start, times.end);
    return CueLineKind::Cue;
}

CString TranslateCueLine(const CString& strLine, CueLineKind& kind, const CTimeReading& reading) {
    std::u16string scratch, block;
    View text;
    CCueTimes times;
    kind = TranslateCueLine(CleanLine(strLine, scratch), false, reading, block, text, times);
    if (kind != CueLineKind::Cue)
        return CString();
    block += u'\n';
    CCueTextEscaper escaper;
    escaper.Append(block, text);
    escaper.Finish(block);
    block += u"\n\n";
    return CString(std::move(block));
}

CString ContinuationText(const CString& strLine) {
    std::u16string scratch, text;
    CCueTextEscaper escaper;
    escaper.Append(text, CleanLine(strLine, scratch));
    escaper.Finish(text);
    return CString(std::move(text));
}
