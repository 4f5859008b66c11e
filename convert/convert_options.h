// The options of a conversion as people write them: quorvale-convert's --frame-rate, --timecode,
// --offset and --encoding, and the same options of the libraries. Each is read and checked here, once,
// with the words for a value it does not take; shown is the value as the caller's message shows it.
#pragma once

#include "convert/convert_list.h"
#include "convert/timecode.h"
#include "platform/code_page.h"
#include "platform/cstring.h"

#include <string>

// What --timecode and --offset take, as their words for a value they do not take begin.
inline constexpr char kTimecodeTakes[] = "takes clock or smpte";
inline std::string OffsetTakes() {
    return std::string("takes a time, ") + kOffsetForms;
}

// A positive decimal number of frames a second ("25", "29.97").
bool ParseFrameRateOption(const CString& strRate, const std::string& shown, CFrameRate& rate,
                          std::string& error);

// "clock" or "smpte". The words are kTimecodeTakes and the value.
bool ParseTimecodeOption(const CString& strKind, const std::string& shown, TimecodeKind& kind,
                         std::string& error);

// A time to move every cue by. The words are OffsetTakes() and the value.
bool ParseOffsetOption(const CString& strOffset, const std::string& shown, CTimeOffset& offset,
                       std::string& error);

// A code page by a name users know. Windows-1252 is the converter's own reading and needs no decoder
// (pCodePage nullptr); any other must be one the system can decode.
bool ParseEncodingOption(const CString& strName, const std::string& shown, const CCodePage*& pCodePage,
                         std::string& error);
