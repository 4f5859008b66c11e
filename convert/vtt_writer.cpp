#include "convert/vtt_writer.h"

#include "platform/folder.h"

#include "convert/unit_scan.h"
#include "platform/standard_streams.h"
#include "platform/utf8.h"

#include <algorithm>

namespace {

// Large writes: one system call for every 128 KiB of output.
constexpr size_t kBufferSize = 128 * 1024;
// Text is encoded in slices, each with room for the longest form of every unit (3 bytes).
constexpr size_t kSliceUnits = 16 * 1024;
constexpr size_t kMaxBytesPerUnit = 3;

// Encodes text at out, which has room for kMaxBytesPerUnit bytes a unit and one more unit's worth.
// A high surrogate at the very end is not written but left in cPendingHigh, and one left there by the
// previous text is paired with the first unit of this one (or written as U+FFFD).
char* EncodeUtf8(std::u16string_view text, char* out, char16_t& cPendingHigh) {
    const size_t n = text.size();
    size_t i = 0;
    if (cPendingHigh != 0 && n > 0) {
        if (IsLowSurrogate(text[0])) {
            out = PutUtf8(out, CombineSurrogates(cPendingHigh, text[0]));
            i = 1;
        } else {
            out = PutUtf8(out, 0xFFFD);
        }
        cPendingHigh = 0;
    }
    while (i < n) {
        // ASCII but for NUL and line feed, nearly all of a subtitle list, goes out a byte a unit.
        size_t nRun = NarrowAsciiRun(text.data() + i, n - i, out);
        out += nRun;
        i += nRun;
        if (i == n)
            break;
        char16_t c = text[i++];
        if (c == u'\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else if (c == 0) {
            // A NUL would end the text for many readers: it is never written.
        } else if (IsHighSurrogate(c)) {
            if (i == n) {
                cPendingHigh = c;
            } else if (IsLowSurrogate(text[i])) {
                out = PutUtf8(out, CombineSurrogates(c, text[i]));
                i++;
            } else {
                out = PutUtf8(out, 0xFFFD);
            }
        } else if (IsLowSurrogate(c)) {
            out = PutUtf8(out, 0xFFFD);
        } else {
            out = PutUtf8(out, c);
        }
    }
    return out;
}

} // namespace

void AppendUtf8Text(std::string& out, std::u16string_view text) {
    size_t nStart = out.size();
    out.resize(nStart + kMaxBytesPerUnit * (text.size() + 1));
    char16_t cPendingHigh = 0;
    char* pEnd = EncodeUtf8(text, out.data() + nStart, cPendingHigh);
    if (cPendingHigh != 0)
        pEnd = PutUtf8(pEnd, 0xFFFD);
    out.resize(static_cast<size_t>(pEnd - out.data()));
}

bool CVttWriter::CreateStandardOutput(bool bDryRun) {
    m_file.Discard();
    Begin(bDryRun);
    m_bStandardOutput = true;
    Write(u"\uFEFFWEBVTT\n\n");
    return true;
}

bool CVttWriter::Create(CByteSink& sink, bool bDryRun) {
    m_file.Discard();
    Begin(bDryRun);
    m_pSink = &sink;
    Write(u"\uFEFFWEBVTT\n\n");
    return true;
}

bool CVttWriter::Create(const CString& strTargetPath, bool bDryRun) {
    Begin(bDryRun);
    // A dry run writes nothing, but says what a real run would refuse.
    if (bDryRun && !CanReplaceTarget(strTargetPath, m_nLastError))
        return false;
    if (!bDryRun && !m_file.Create(strTargetPath)) {
        m_nLastError = m_file.LastError();
        return false;
    }
    Write(u"\uFEFFWEBVTT\n\n");
    return true;
}

bool CVttWriter::Create(const CFolder& folder, const CString& strName, bool bDryRun, bool bFollowLink) {
    Begin(bDryRun);
    if (bDryRun && !CanReplaceTarget(folder, strName, m_nLastError, bFollowLink))
        return false;
    if (!bDryRun && !m_file.Create(folder, strName, bFollowLink)) {
        m_nLastError = m_file.LastError();
        return false;
    }
    Write(u"\uFEFFWEBVTT\n\n");
    return true;
}

void CVttWriter::Begin(bool bDryRun) {
    if (m_buffer.size() != kBufferSize)
        m_buffer.assign(kBufferSize, 0);
    m_nUsed = 0;
    m_cPendingHigh = 0;
    m_bWentOut = false;
    m_bFailed = false;
    m_bDryRun = bDryRun;
    m_bStandardOutput = false;
    m_pSink = nullptr;
}

void CVttWriter::Write(std::u16string_view text) {
    while (!text.empty() && !m_bFailed) {
        std::u16string_view slice = text.substr(0, kSliceUnits);
        text.remove_prefix(slice.size());
        if (m_buffer.size() - m_nUsed < kMaxBytesPerUnit * (slice.size() + 1))
            Flush();
        char* pStart = m_buffer.data() + m_nUsed;
        m_nUsed += static_cast<size_t>(EncodeUtf8(slice, pStart, m_cPendingHigh) - pStart);
    }
}

bool CVttWriter::ForgetWritten() {
    if (m_bWentOut)
        return false;
    m_nUsed = 0;
    m_cPendingHigh = 0;
    return true;
}

bool CVttWriter::Flush() {
    if (m_bFailed)
        return false;
    m_bWentOut = m_bWentOut || m_nUsed > 0;
    if (m_bDryRun) {
        m_nUsed = 0;
        return true;
    }
    if (m_pSink) {
        if (m_nUsed > 0 && !m_pSink->Write(m_buffer.data(), m_nUsed, m_nLastError))
            m_bFailed = true;
    } else if (m_bStandardOutput) {
        if (m_nUsed > 0 && !WriteStandardOutput(m_buffer.data(), m_nUsed, m_nLastError))
            m_bFailed = true;
    } else if (m_nUsed > 0 && !m_file.Write(m_buffer.data(), m_nUsed)) {
        m_bFailed = true;
        m_nLastError = m_file.LastError();
    }
    m_nUsed = 0;
    return !m_bFailed;
}

bool CVttWriter::Commit() {
    if (m_cPendingHigh != 0 && !m_bFailed) {
        // A high surrogate that ends the text has no pair.
        if (m_buffer.size() - m_nUsed < kMaxBytesPerUnit)
            Flush();
        char* pStart = m_buffer.data() + m_nUsed;
        m_nUsed += static_cast<size_t>(PutUtf8(pStart, 0xFFFD) - pStart);
        m_cPendingHigh = 0;
    }
    if (!Flush()) {
        m_file.Discard();
        return false;
    }
    if (m_bDryRun || m_bStandardOutput || m_pSink)
        return true;
    if (!m_file.Commit()) {
        m_nLastError = m_file.LastError();
        return false;
    }
    return true;
}
