#include "convert/cue_line.h"

#include <string>
#include <string_view>

namespace {

using View = std::u16string_view;

// Cuts tokens off a line the way a tokenizer with one separator character does: separators in front
// of a token are skipped, the token ends at the next separator, and that one separator is consumed.
class CTokenizer {
  public:
    CTokenizer(View text, char16_t sep) : m_text(text), m_sep(sep) {}

    bool Next(View& token) {
        while (m_nPos < m_text.size() && m_text[m_nPos] == m_sep)
            m_nPos++;
        if (m_nPos == m_text.size())
            return false;
        size_t start = m_nPos;
        while (m_nPos < m_text.size() && m_text[m_nPos] != m_sep)
            m_nPos++;
        token = m_text.substr(start, m_nPos - start);
        if (m_nPos < m_text.size())
            m_nPos++; // the separator that ended the token
        return true;
    }

    // Everything after the separator that ended the last token.
    View Rest() const { return m_text.substr(m_nPos); }

  private:
    View m_text;
    char16_t m_sep;
    size_t m_nPos = 0;
};

struct TimeFields {
    View hours, minutes, seconds;
    long long nFrame = 0;
};

bool IsCRuntimeSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The decimal number at the start of a frame field: white space skipped, one optional sign, then
// digits up to the first other character. No digits gives 0; a huge number saturates.
long long ParseFrameNumber(View field) {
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
bool SplitTime(View token, TimeFields& t) {
    CTokenizer fields(token, u';');
    if (!fields.Next(t.hours) || !fields.Next(t.minutes) || !fields.Next(t.seconds))
        return false;
    View frame = fields.Rest();
    if (frame.empty())
        return false;
    t.nFrame = ParseFrameNumber(frame);
    return true;
}

void AppendTime(std::u16string& out, const TimeFields& t) {
    out += t.hours;
    out += u':';
    out += t.minutes;
    out += u':';
    out += t.seconds;
    out += u'.';
    out += FrameMilliseconds(t.nFrame).Str();
}

View StripByteOrderMark(View token) {
    static constexpr char16_t kUtf8MarkAsBytes[] = {0xEF, 0xBB, 0xBF};
    if (token.substr(0, 3) == View(kUtf8MarkAsBytes, 3))
        return token.substr(3);
    if (!token.empty() && token[0] == 0xFEFF)
        return token.substr(1);
    return token;
}

// A text line holding "-->" is a timing line to every WebVTT reader: the cue would end there and its
// text be lost. Written as "--&gt;" it reads back as the same characters.
void AppendCueText(std::u16string& out, View text) {
    size_t pos = 0;
    for (size_t arrow; (arrow = text.find(u"-->", pos)) != View::npos; pos = arrow + 3) {
        out += text.substr(pos, arrow - pos);
        out += u"--&gt;";
    }
    out += text.substr(pos);
}

// Carriage returns and NULs deleted; the form of a line that translation works on.
CString CleanLine(const CString& strLine) {
    CString text = strLine;
    text.Remove(u'\r');
    // NULs are never written; UTF-16 without its mark, read byte by byte, is full of them.
    text.Remove(u'\0');
    return text;
}

} // namespace

CString FrameMilliseconds(long long nFrame) {
    long long ms = nFrame < 0 ? 0 : nFrame * 33;
    if (ms > 999)
        ms = 999;
    char16_t digits[4] = {static_cast<char16_t>(u'0' + ms / 100), static_cast<char16_t>(u'0' + ms / 10 % 10),
                          static_cast<char16_t>(u'0' + ms % 10), 0};
    return CString(digits);
}

CString ContinuationText(const CString& strLine) {
    std::u16string text;
    AppendCueText(text, CleanLine(strLine));
    return CString(std::move(text));
}

CString TranslateCueLine(const CString& strLine, CueLineKind& kind) {
    CString line = CleanLine(strLine);
    View text = line;

    // A line of spaces is blank, and so is one that holds nothing else but the file's mark.
    kind = CueLineKind::Blank;
    size_t nFirst = text.find_first_not_of(u' ');
    if (nFirst == View::npos || StripByteOrderMark(text.substr(nFirst)).find_first_not_of(u' ') == View::npos)
        return CString();

    kind = CueLineKind::Continuation;
    CTokenizer tokens(text, u' ');
    View first, startToken, endToken;
    if (!tokens.Next(first))
        return CString();
    // The mark of the file's encoding may stand in front of the first token; it is never part of it.
    first = StripByteOrderMark(first);
    if (first.find(u';') == View::npos) {
        // A leading token (a cue number, say) is dropped.
        if (!tokens.Next(startToken))
            return CString();
    } else {
        startToken = first;
    }
    if (!tokens.Next(endToken))
        return CString();
    View cueText = tokens.Rest();

    TimeFields start, end;
    if (!SplitTime(startToken, start) || !SplitTime(endToken, end))
        return CString();

    std::u16string block;
    block.reserve(40 + cueText.size());
    AppendTime(block, start);
    block += u" --> ";
    AppendTime(block, end);
    block += u'\n';
    AppendCueText(block, cueText);
    block += u"\n\n";
    kind = CueLineKind::Cue;
    return CString(std::move(block));
}
