// Reading a subtitle list: the encoding probe and the line readings.
//
//   FF FE (after any spaces)  UTF-16LE, lines end at U+000A (a U+000D before it stays in the line)
//   FE FF                     UTF-16BE, likewise
//   anything else             8-bit lines: CR LF or LF ends a line, a byte 0x1A ends the input; each
//                             line that is valid UTF-8 is decoded as UTF-8, any other as Windows-1252
//                             or in the code page the caller chose, by the system's converter
//
// Byte-order marks are handed on at the start of the first line; the translation removes them.
#pragma once

#include "convert/byte_stream.h"
#include "platform/code_page.h"
#include "platform/cstring.h"
#include "platform/input_file.h"

#include <string>
#include <string_view>
#include <vector>

enum class TextEncoding { Utf16Le, Utf16Be, EightBit };

// The encoding of a file that begins with these bytes. The probe looks no further than the first
// unit of the first UTF-16LE line that is not a space.
TextEncoding ProbeEncoding(std::string_view leadingBytes);

// Decodes one 8-bit line (without its line end): as UTF-8 when it is valid UTF-8, else byte by byte
// as Windows-1252 (the five bytes that code page leaves undefined keep their value).
CString DecodeEightBitLine(std::string_view bytes);

// The length of the longest start of bytes made of whole, well-formed UTF-8 sequences.
size_t ValidUtf8Length(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// Reads the lines of one subtitle list in the encoding its first bytes show. Memory stays bounded
// whatever the input: a line longer than a part comes in parts.
class CSubtitleReader {
  public:
    // A line longer than about this many bytes of input comes in parts, each at most this long.
    static constexpr size_t kPartBytes = 128 * 1024;

    // The code page of 8-bit lines that are not UTF-8: nullptr for Windows-1252. false when the
    // system cannot decode it; the reader then keeps to Windows-1252.
    bool SetCodePage(const CCodePage* pPage);
    // false when the input cannot be opened (LastError says why).
    bool Open(const CString& strPath);
    // The same for the file strName in a held folder; with bFollowLink false a link is not opened.
    bool Open(const CFolder& folder, const CString& strName, bool bFollowLink);
    // Reads standard input, from where it stands. Nothing is read twice where it cannot seek (a pipe),
    // so there a line longer than a part is decoded a part at a time: each part as UTF-8 when it is
    // UTF-8, else in the code page (a file decides for the whole line).
    bool OpenStandardInput();
    // Reads what source gives, which must outlive the reading. It cannot seek: a long line is read as
    // from standard input.
    bool Open(CByteSource& source);
    TextEncoding Encoding() const { return m_encoding; }
    // The next part of the text, units as read: a whole line without its line feed, or a part of a
    // line longer than kPartBytes. bLineEnds tells
    // whether the part ends its line; the parts after it are more of the same line. false at the end
    // of the input or on a read error (Failed() tells which).
    bool ReadPart(std::u16string& part, bool& bLineEnds);
    // The next whole line without its line feed, however long it is.
    bool ReadLine(CString& strLine);
    // Whether the line read last (all of its parts so far) held bytes that are no characters of the
    // chosen code page; each such sequence was read as U+FFFD.
    bool LineHadForeignBytes() const { return m_bForeignBytes; }
    bool Failed() const { return m_bFailed; }
    unsigned long LastError() const { return m_nLastError; }
    // Where in the input the next read starts.
    unsigned long long NextReadOffset() const { return m_nBufferOffset + m_nEnd; }
    // Whether the next part begins a line, and where in the input that line starts.
    bool AtLineStart() const { return !m_bInLine && !m_bInputEnded && !m_bFailed; }
    unsigned long long LineStartOffset() const { return m_nBufferOffset + m_nPos; }
    // Moves on to the first line that starts after the first line end at or after nOffset (a unit's
    // start, of UTF-16), for a reader that converts a list from the middle on: false where the input
    // cannot seek (then nothing moved) or the read fails. Of a file read after Open(path or folder) only.
    bool SkipToLineAfter(unsigned long long nOffset);
    void Close() {
        m_file.Close();
        m_pSource = nullptr;
    }

  private:
    void Reset();
    bool Probe();
    bool FillBuffer();
    bool SeekTo(unsigned long long nOffset);
    bool ReadEightBitPart(std::u16string& part, bool& bLineEnds);
    bool ReadUtf16Part(std::u16string& part, bool& bLineEnds);
    bool PeekUtf16LineEnd(bool& bLineEnds);
    bool ScanLongLine();
    std::string_view Unread() const { return std::string_view(m_buffer.data() + m_nPos, m_nEnd - m_nPos); }

    void AppendInCodePage(std::u16string& out, std::string_view bytes, bool bUtf8, bool bLineStart);

    CInputFile m_file;
    CByteSource* m_pSource = nullptr;       // read in place of m_file where set
    const CCodePage* m_pCodePage = nullptr; // of 8-bit lines that are not UTF-8; nullptr: Windows-1252
    CCodePageDecoder m_decoder;             // opened for it
    bool m_bForeignBytes = false;
    TextEncoding m_encoding = TextEncoding::EightBit;
    std::vector<char> m_buffer;
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    unsigned long long m_nBufferOffset = 0; // where in the file m_buffer[0] was read from
    bool m_bEof = false;                    // no more bytes from the file
    bool m_bInputEnded = false;             // a 0x1A byte ended the 8-bit input
    bool m_bInLine = false;                 // a part of a line went out, and more of it follows
    bool m_bLongLineUtf8 = false;           // that long 8-bit line is valid UTF-8 as a whole
    bool m_bFirstPart = false;              // and its first part is yet to go out
    bool m_bPartByPart = false;             // that long line is decoded a part at a time (no seeking)
    bool m_bFailed = false;
    unsigned long m_nLastError = 0;
};
