#include "tests/fuzz/fuzz_checks.h"

#include <vector>

namespace {

// "HH:MM:SS.mmm" as the translation writes it: three fields of anything but ':', '.', a space and a
// line end (they are copied from the input), then three digits.
bool IsTime(std::u16string_view t) {
    if (t.size() < 4 || t[t.size() - 4] != u'.')
        return false;
    for (size_t i = t.size() - 3; i < t.size(); i++)
        if (t[i] < u'0' || t[i] > u'9')
            return false;
    size_t nColons = 0;
    for (size_t i = 0; i + 4 < t.size(); i++) {
        char16_t c = t[i];
        if (c == u' ' || c == u'\n' || c == u'\r' || c == 0)
            return false;
        if (c == u':')
            nColons++;
    }
    return nColons >= 2;
}

std::string TimingLineProblem(std::u16string_view line) {
    size_t nArrow = line.find(u" --> ");
    if (nArrow == std::u16string_view::npos)
        return "a timing line without \" --> \"";
    if (!IsTime(line.substr(0, nArrow)) || !IsTime(line.substr(nArrow + 5)))
        return "a timing line whose times are not HH:MM:SS.mmm";
    return std::string();
}

// Decodes UTF-8 strictly (no overlong forms, no surrogates, nothing above U+10FFFF).
bool DecodeUtf8(std::string_view bytes, std::u32string& out) {
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > bytes.size())
            return false;
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out += cp;
        i += n;
    }
    return true;
}

} // namespace

std::string CheckTextLine(std::u16string_view text) {
    if (text.find(u'\n') != std::u16string_view::npos || text.find(u'\r') != std::u16string_view::npos)
        return "a line end inside a text line";
    if (text.find(u'\0') != std::u16string_view::npos)
        return "a NUL in a text line";
    if (text.find(u"-->") != std::u16string_view::npos)
        return "\"-->\" in a text line";
    return std::string();
}

std::string CheckCueBlock(std::u16string_view block) {
    if (block.size() < 2 || block.substr(block.size() - 2) != u"\n\n")
        return "a block that does not end with an empty line";
    size_t nEnd = block.find(u'\n');
    std::string problem = TimingLineProblem(block.substr(0, nEnd));
    if (!problem.empty())
        return problem;
    return CheckTextLine(block.substr(nEnd + 1, block.size() - 2 - (nEnd + 1)));
}

std::string CheckVttFile(std::string_view bytes, size_t& nCues) {
    nCues = 0;
    const std::string_view kHeader = "\xEF\xBB\xBFWEBVTT\r\n\r\n";
    if (bytes.substr(0, kHeader.size()) != kHeader)
        return "no byte-order mark and header";
    std::u32string text;
    if (!DecodeUtf8(bytes, text))
        return "not valid UTF-8";
    if (text.find(U'\0') != std::u32string::npos)
        return "a NUL";
    // CR LF only: every CR before an LF, every LF after a CR.
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == U'\r' && (i + 1 == text.size() || text[i + 1] != U'\n'))
            return "a CR without its LF";
        if (text[i] == U'\n' && (i == 0 || text[i - 1] != U'\r'))
            return "an LF without its CR";
    }
    // Lines after the header; the file ends with a line end, so the last piece is empty.
    std::vector<std::u16string> lines;
    std::u16string line;
    const size_t kHeaderChars = 11; // U+FEFF, "WEBVTT", CR LF CR LF
    for (size_t i = kHeaderChars; i < text.size(); i++) {
        char32_t c = text[i];
        if (c == U'\r')
            continue;
        if (c == U'\n') {
            lines.push_back(line);
            line.clear();
            continue;
        }
        // Only what matters here: whether a line is empty and what ASCII it holds.
        line += c < 0x10000 ? static_cast<char16_t>(c) : u'?';
    }
    if (!line.empty())
        return "a last line without its line end";
    size_t n = 0;
    while (n < lines.size()) {
        std::string problem = TimingLineProblem(lines[n]);
        if (!problem.empty())
            return problem + " where a cue should start";
        nCues++;
        n++;
        if (n < lines.size() && lines[n].empty()) {
            n++; // the empty text line; the empty line that ends the cue follows
        } else {
            for (; n < lines.size() && !lines[n].empty(); n++) {
                problem = CheckTextLine(lines[n]);
                if (!problem.empty())
                    return problem;
            }
        }
        if (n >= lines.size() || !lines[n].empty())
            return "a cue not closed by an empty line";
        n++;
    }
    return std::string();
}
