// CCodePageDecoder on MultiByteToWideChar, with the code page's number.
#include <windows.h>

#include "platform/code_page.h"

#include <climits>

struct CCodePageDecoder::Impl {};

CCodePageDecoder::CCodePageDecoder() = default;
CCodePageDecoder::~CCodePageDecoder() = default;

bool CCodePageDecoder::Open(const CCodePage& page) {
    // Windows has no code page of some of the ISO 8859 parts; IsValidCodePage tells which are installed.
    if (page.nWindowsCodePage == 0 || !IsValidCodePage(page.nWindowsCodePage)) {
        m_pPage = nullptr;
        return false;
    }
    m_pPage = &page;
    return true;
}

namespace {

// Decodes bytes that hold only characters of the code page; false, with out as it was, when they hold
// anything else.
bool AppendStrict(std::u16string& out, UINT nCodePage, std::string_view bytes) {
    if (bytes.empty())
        return true;
    if (bytes.size() > INT_MAX / 2)
        return false;
    const int nBytes = static_cast<int>(bytes.size());
    const size_t nStart = out.size();
    // No code page here makes more than one unit of a byte.
    out.resize(nStart + bytes.size());
    int nUnits = MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, bytes.data(), nBytes,
                                     reinterpret_cast<wchar_t*>(out.data() + nStart), nBytes);
    out.resize(nStart + (nUnits > 0 ? static_cast<size_t>(nUnits) : 0));
    return nUnits > 0;
}

} // namespace

bool CCodePageDecoder::Append(std::u16string& out, std::string_view bytes) {
    if (!m_pPage)
        return false;
    const UINT nCodePage = m_pPage->nWindowsCodePage;
    // Nearly every line decodes in one call. One that does not is decoded a character at a time, and
    // a character that fails goes as U+FFFD for its first byte, so that what follows survives.
    if (AppendStrict(out, nCodePage, bytes))
        return true;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t nLength = CharacterLength(*m_pPage, bytes.substr(i));
        if (nLength > bytes.size() - i)
            nLength = bytes.size() - i;
        if (AppendStrict(out, nCodePage, bytes.substr(i, nLength))) {
            i += nLength;
        } else {
            out += static_cast<char16_t>(0xFFFD);
            i++;
        }
    }
    return false;
}
