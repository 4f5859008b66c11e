// CCodePageDecoder on iconv (glibc's converters).
#include "platform/code_page.h"

#include <bit>
#include <cerrno>
#include <iconv.h>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// UTF-16 in the machine's own byte order, so that units go into the string as they come.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

} // namespace

struct CCodePageDecoder::Impl {
    iconv_t m_converter = kNoConverter;

    Impl() = default;
    ~Impl() {
        if (m_converter != kNoConverter)
            iconv_close(m_converter);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

CCodePageDecoder::CCodePageDecoder() = default;
CCodePageDecoder::~CCodePageDecoder() = default;

bool CCodePageDecoder::Open(const CCodePage& page) {
    if (m_pPage == &page)
        return true;
    m_pPage = nullptr;
    m_pImpl.reset();
    auto impl = std::make_unique<Impl>();
    impl->m_converter = iconv_open(kUtf16, page.pszIconvName);
    if (impl->m_converter == kNoConverter)
        return false;
    m_pImpl = std::move(impl);
    m_pPage = &page;
    return true;
}

bool CCodePageDecoder::Append(std::u16string& out, std::string_view bytes) {
    if (!m_pImpl)
        return false;
    iconv_t converter = m_pImpl->m_converter;
    const size_t nStart = out.size();
    // No code page here makes more than one unit of a byte; one more for what a flush may write.
    size_t nRoom = bytes.size() + 2;
    out.resize(nStart + nRoom);
    char* pIn = const_cast<char*>(bytes.data());
    size_t nInLeft = bytes.size();
    size_t nWritten = 0;
    bool bValid = true;
    for (;;) {
        char* pOut = reinterpret_cast<char*>(out.data() + nStart + nWritten);
        size_t nOutLeft = (nRoom - nWritten) * sizeof(char16_t);
        // Input left to convert, or, once it is all read, a flush of what a stateful converter holds.
        const bool bFlush = nInLeft == 0;
        size_t nResult = bFlush ? iconv(converter, nullptr, nullptr, &pOut, &nOutLeft)
                                : iconv(converter, &pIn, &nInLeft, &pOut, &nOutLeft);
        nWritten = nRoom - nOutLeft / sizeof(char16_t);
        if (nResult != static_cast<size_t>(-1)) {
            if (bFlush)
                break;
            continue;
        }
        if (errno == E2BIG) {
            nRoom += nRoom / 2 + 16;
            out.resize(nStart + nRoom);
            continue;
        }
        // EILSEQ: no character of the code page; EINVAL: one cut short by the end of the bytes. Either
        // way the byte goes as U+FFFD, after what a stateful converter holds, and what follows it is
        // tried again from a fresh state.
        pOut = reinterpret_cast<char*>(out.data() + nStart + nWritten);
        nOutLeft = (nRoom - nWritten) * sizeof(char16_t);
        size_t nFlushed = iconv(converter, nullptr, nullptr, &pOut, &nOutLeft);
        nWritten = nRoom - nOutLeft / sizeof(char16_t);
        if (nFlushed == static_cast<size_t>(-1) || nWritten == nRoom) {
            nRoom += nRoom / 2 + 16;
            out.resize(nStart + nRoom);
            continue; // the same byte fails again, and there is room now
        }
        bValid = false;
        out[nStart + nWritten++] = 0xFFFD;
        pIn++;
        nInLeft--;
    }
    out.resize(nStart + nWritten);
    return bValid;
}
