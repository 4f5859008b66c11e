/*
 * Builds one JSON Lines object as text. The constructor opens it with "{", and each writer first
 * calls Key, which puts a comma before every field but the first of the object or array being
 * written, then the quoted key, then appends its value. BeginArray and BeginObject reset m_bFirst
 * so their first element takes no comma; EndObject and EndArray clear it so the next sibling does.
 * Finish closes the outer object and moves the text out.
 */
#include "cli/json_line.h"

#include "convert/text_reader.h"
#include "platform/paths.h"
#include "platform/utf8.h"

#include <cstdio>

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            char32_t cp = 0;
            // A byte that starts no accepted sequence (len 0) becomes U+FFFD and only that one
            // byte is skipped, so decoding resumes at the next byte; a valid sequence is copied
            // unchanged.
            size_t len = DecodeUtf8Sequence(text.substr(i), cp);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                i++;
            } else {
                out.append(text.data() + i, len);
                i += len;
            }
            continue;
        }
        i++;
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", b);
                out += escape;
            } else {
                out += static_cast<char>(b);
            }
        }
    }
    out += '"';
}

void CJsonLine::Key(std::string_view key) {
    if (!m_bFirst)
        m_text += ',';
    m_bFirst = false;
    // An empty key is an array element, so only the comma is written.
    if (!key.empty()) {
        AppendJsonString(m_text, key);
        m_text += ':';
    }
}

CJsonLine& CJsonLine::String(std::string_view key, std::string_view utf8) {
    Key(key);
    AppendJsonString(m_text, utf8);
    return *this;
}

CJsonLine& CJsonLine::String(std::string_view key, const CString& strText) {
    // A lone surrogate becomes U+FFFD.
    std::string utf8;
    AppendUtf8OfUtf16(utf8, strText.Str());
    return String(key, utf8);
}

CJsonLine& CJsonLine::Path(std::string_view key, const CString& strPath) {
    std::string bytes = PathBytes(strPath);
    String(key, bytes);
    if (!IsValidUtf8(bytes)) {
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        // Each byte becomes two lowercase hex digits, e.g. 0xE9 gives "e9".
        for (unsigned char b : bytes) {
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
        String(std::string(key) + "_bytes", hex);
    }
    return *this;
}

CJsonLine& CJsonLine::Number(std::string_view key, uint64_t n) {
    Key(key);
    m_text += std::to_string(n);
    return *this;
}

CJsonLine& CJsonLine::Bool(std::string_view key, bool b) {
    Key(key);
    m_text += b ? "true" : "false";
    return *this;
}

CJsonLine& CJsonLine::BeginArray(std::string_view key) {
    Key(key);
    m_text += '[';
    m_bFirst = true;
    return *this;
}

CJsonLine& CJsonLine::BeginObject() {
    Key(std::string_view());
    m_text += '{';
    m_bFirst = true;
    return *this;
}

CJsonLine& CJsonLine::EndObject() {
    m_text += '}';
    m_bFirst = false;
    return *this;
}

CJsonLine& CJsonLine::EndArray() {
    m_text += ']';
    m_bFirst = false;
    return *this;
}

std::string CJsonLine::Finish() {
    // Closes the outer object; after the move, m_text no longer holds the line.
    m_text += "}\n";
    return std::move(m_text);
}
