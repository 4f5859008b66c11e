#include "convert/vtt_writer.h"

#include "platform/utf8.h"

namespace {

constexpr size_t kFlushAt = 64 * 1024;

} // namespace

void AppendUtf8Text(std::string& out, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); i++) {
        char16_t c = text[i];
        if (c == u'\n') {
            out += "\r\n";
        } else if (c == 0) {
            // A NUL would end the text for many readers: it is never written.
        } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            i++;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
}

bool CVttWriter::Create(const CString& strTargetPath) {
    m_buffer.clear();
    m_bFailed = false;
    if (!m_file.Create(strTargetPath)) {
        m_nLastError = m_file.LastError();
        return false;
    }
    m_buffer = "\xEF\xBB\xBF";
    AppendUtf8Text(m_buffer, u"WEBVTT\n\n");
    return true;
}

void CVttWriter::Write(std::u16string_view text) {
    if (m_bFailed)
        return;
    AppendUtf8Text(m_buffer, text);
    if (m_buffer.size() >= kFlushAt)
        Flush();
}

bool CVttWriter::Flush() {
    if (m_bFailed)
        return false;
    if (!m_buffer.empty() && !m_file.Write(m_buffer.data(), m_buffer.size())) {
        m_bFailed = true;
        m_nLastError = m_file.LastError();
    }
    m_buffer.clear();
    return !m_bFailed;
}

bool CVttWriter::Commit() {
    if (!Flush()) {
        m_file.Discard();
        return false;
    }
    if (!m_file.Commit()) {
        m_nLastError = m_file.LastError();
        return false;
    }
    return true;
}
