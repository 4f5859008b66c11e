/*
 * Turns the text of command-line options into conversion settings: frame rate, timecode reading,
 * offset and the encoding of 8-bit lines. Each parser takes the option's text and a shown form to
 * quote, fills its out-value and returns true, or fills error with what the option accepts and
 * returns false.
 */
#include "convert/convert_options.h"

bool ParseFrameRateOption(const CString& strRate, const std::string& shown, CFrameRate& rate,
                          std::string& error) {
    if (!ParseFrameRate(std::u16string_view(strRate.Str()), rate)) {
        error = "the frame rate must be a positive number, such as 25 or 29.97, not '" + shown + "'";
        return false;
    }
    return true;
}

bool ParseTimecodeOption(const CString& strKind, const std::string& shown, TimecodeKind& kind,
                         std::string& error) {
    if (!ParseTimecodeKind(strKind.Str(), kind)) {
        error = std::string(kTimecodeTakes) + ", not '" + shown + "'";
        return false;
    }
    return true;
}

bool ParseOffsetOption(const CString& strOffset, const std::string& shown, CTimeOffset& offset,
                       std::string& error) {
    // The empty text is no offset to ParseTimeOffset, but no time given either.
    if (strOffset.IsEmpty() || !ParseTimeOffset(strOffset.Str(), offset)) {
        error = OffsetTakes() + ", not '" + shown + "'";
        return false;
    }
    return true;
}

bool ParseEncodingOption(const CString& strName, const std::string& shown, const CCodePage*& pCodePage,
                         std::string& error) {
    const CCodePage* pPage = FindCodePage(strName.Str());
    if (!pPage) {
        error = "unknown encoding '" + shown +
                "': use a code page such as cp949, shift_jis, gbk, gb18030, big5, windows-1250 to "
                "windows-1258, iso-8859-1 to iso-8859-11, iso-8859-13 to iso-8859-16, koi8-r (see --help)";
        return false;
    }
    // The default page is stored as nullptr, which CConvertSettings reads as Windows-1252, so the
    // default needs no decoder check.
    if (IsDefaultCodePage(*pPage)) {
        pCodePage = nullptr;
        return true;
    }
    // A page can be known by name yet not decodable here; the decoder is opened only to find that
    // out before the option is accepted, then dropped.
    CCodePageDecoder decoder;
    if (!decoder.Open(*pPage)) {
        error = std::string("the encoding ") + pPage->pszName + " cannot be decoded on this system";
        return false;
    }
    pCodePage = pPage;
    return true;
}
