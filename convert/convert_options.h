// The options of a conversion as people write them: quorvale-convert's --frame-rate and --encoding,
// and the same options of the libraries. Each is read and checked here, once, with the words for a
// value it does not take. shown is the value as the caller's message shows it.
#pragma once

#include "convert/cue_line.h"
#include "platform/code_page.h"
#include "platform/cstring.h"

#include <string>

// A positive decimal number of frames a second ("25", "29.97").
bool ParseFrameRateOption(const CString& strRate, const std::string& shown, CFrameRate& rate,
                          std::string& error);

// A code page by a name users know. Windows-1252 is the converter's own reading and needs no decoder
// (pCodePage nullptr); any other must be one the system can decode.
bool ParseEncodingOption(const CString& strName, const std::string& shown, const CCodePage*& pCodePage,
                         std::string& error);
