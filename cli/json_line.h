// One line of a JSON Lines report: an object, written field by field.
//
// Strings must be UTF-8; what is not (a path's bytes on POSIX) is written with each byte that is not
// part of a UTF-8 sequence as U+FFFD, so that every line is valid JSON for any parser. A path keeps
// all of its bytes in a second field, "<key>_bytes", their hexadecimal digits, written only where
// the path is not UTF-8.
#pragma once

#include "platform/cstring.h"

#include <cstdint>
#include <string>
#include <string_view>

// Appends text as a JSON string with its quotes: '"', '\' and the controls below U+0020 escaped,
// bytes that are not UTF-8 as U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);

class CJsonLine {
  public:
    CJsonLine() { m_text = "{"; }

    CJsonLine& String(std::string_view key, std::string_view utf8);
    CJsonLine& String(std::string_view key, const CString& strText);
    // A path: as a string, and where its bytes are not UTF-8 also as "<key>_bytes" in hex.
    CJsonLine& Path(std::string_view key, const CString& strPath);
    CJsonLine& Number(std::string_view key, uint64_t n);
    CJsonLine& Bool(std::string_view key, bool b);

    // An array of objects: BeginArray, then BeginObject ... EndObject for each, then EndArray.
    CJsonLine& BeginArray(std::string_view key);
    CJsonLine& BeginObject();
    CJsonLine& EndObject();
    CJsonLine& EndArray();

    // The finished line, with its line feed.
    std::string Finish();

  private:
    void Key(std::string_view key);

    std::string m_text;
    bool m_bFirst = true; // nothing yet in the object or array being written
};
