// CCodePageDecoder in the browser: its own decoders (TextDecoder, by the Encoding standard's labels).
// Where that standard reads a code page differently from the system converters of the desktop
// programs, the difference is mended here, so that the page writes what quorvale-convert writes:
//   - "iso-8859-1", "iso-8859-9" and "iso-8859-11" are labels of windows-1252, -1254 and -874 there;
//     their bytes 0x80-0x9F are the C1 controls U+0080-U+009F, as the ISO code pages have them;
//   - a byte that a Windows code page leaves undefined comes back as the C1 control of its value;
//     the system converters call it no character, U+FFFD.
#include "platform/code_page.h"
#include "platform/wasm/host.h"

#include <cstring>

namespace {

struct CBrowserName {
    const char* pszName;  // the code page's name in the shared table
    const char* pszLabel; // its label to TextDecoder
};

constexpr CBrowserName kBrowserNames[] = {
    {"cp949", "euc-kr"},
    {"shift_jis", "shift_jis"},
    {"gbk", "gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-9", "windows-1254"},
    {"iso-8859-11", "windows-874"},
    {"cp874", "windows-874"},
};

const char* LabelOf(const CCodePage& page) {
    for (const CBrowserName& name : kBrowserNames) {
        if (std::strcmp(name.pszName, page.pszName) == 0)
            return name.pszLabel;
    }
    return page.pszName; // windows-125x, the other ISO-8859 parts, koi8-r and koi8-u go by their names
}

bool HasC1Controls(const CCodePage& page) {
    return std::strncmp(page.pszName, "iso-8859-", 9) == 0;
}

bool IsWindowsCodePage(const CCodePage& page) {
    return std::strncmp(page.pszName, "windows-", 8) == 0 || std::strcmp(page.pszName, "cp874") == 0;
}

} // namespace

struct CCodePageDecoder::Impl {
    int32_t nHandle = -1;
};

CCodePageDecoder::CCodePageDecoder() = default;
CCodePageDecoder::~CCodePageDecoder() = default;

bool CCodePageDecoder::Open(const CCodePage& page) {
    if (m_pPage == &page)
        return true;
    m_pPage = nullptr;
    m_pImpl.reset();
    const char* pszLabel = LabelOf(page);
    int32_t nHandle = HostDecoderOpen(pszLabel, std::strlen(pszLabel));
    if (nHandle < 0)
        return false;
    m_pImpl = std::make_unique<Impl>();
    m_pImpl->nHandle = nHandle;
    m_pPage = &page;
    return true;
}

bool CCodePageDecoder::Append(std::u16string& out, std::string_view bytes) {
    if (!m_pImpl || !m_pPage)
        return false;
    const size_t nStart = out.size();
    // No code page here makes more than one unit of a byte.
    const size_t nRoom = bytes.size() + 2;
    out.resize(nStart + nRoom);
    int32_t nResult =
        HostDecoderDecode(m_pImpl->nHandle, bytes.data(), bytes.size(), out.data() + nStart, nRoom);
    const size_t nWritten = static_cast<size_t>(nResult) / 2;
    bool bValid = (nResult & 1) == 0;
    out.resize(nStart + nWritten);
    if (m_pPage->bytes != CodePageBytes::Single || nWritten != bytes.size())
        return bValid;
    // One byte, one unit: the unit of each byte 0x80-0x9F is at the byte's own index.
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80 || b > 0x9F)
            continue;
        char16_t& unit = out[nStart + i];
        if (HasC1Controls(*m_pPage)) {
            unit = b;
        } else if (IsWindowsCodePage(*m_pPage) && unit == b) {
            unit = 0xFFFD;
            bValid = false;
        }
    }
    return bValid;
}
