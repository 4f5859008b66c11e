// Writing a WebVTT file: UTF-8 with its byte-order mark, every line feed as CR LF.
#pragma once

#include "convert/byte_stream.h"
#include "platform/cstring.h"
#include "platform/output_file.h"

#include <string>
#include <string_view>
#include <vector>

// Appends the UTF-8 form of text to out: U+000A becomes CR LF, U+0000 is left out, and a surrogate
// that is not part of a pair becomes U+FFFD.
void AppendUtf8Text(std::string& out, std::u16string_view text);

// Writes one .vtt through a temporary file: nothing appears under the target's name until Commit().
// The text of all Write calls is encoded as one text, so a surrogate pair cut between two calls stays
// a pair. The buffer is kept from one file to the next.
class CVttWriter {
  public:
    // Creates the temporary file and writes the byte-order mark and the "WEBVTT" header. In a dry run
    // nothing is created, and what is written goes nowhere.
    bool Create(const CString& strTargetPath, bool bDryRun = false);
    // Writes to standard output instead, as the text comes: what was written before a failure stays
    // written, since nothing can take it back from a pipe.
    bool CreateStandardOutput(bool bDryRun = false);
    // Writes to sink instead, which must outlive the writing, as the text comes (in pieces of the
    // writer's buffer): what was written before a failure stays with the sink, whose owner drops it.
    bool Create(CByteSink& sink, bool bDryRun = false);
    // A dry run of a file that would be new, in a folder not made yet: nothing to check or write.
    bool CreateDryRunOfNewFile() { return CreateStandardOutput(true); }
    // The same for the target strName in a held folder, which must stay open until Commit() or
    // Discard(). bFollowLink: see COutputFile::Create.
    bool Create(const CFolder& folder, const CString& strName, bool bDryRun = false, bool bFollowLink = true);
    // Buffered; an error is kept and reported by Commit().
    void Write(std::u16string_view text);
    // Writes out what is buffered and puts the file in place. false on any write error.
    bool Commit();
    void Discard() { m_file.Discard(); }
    // Drops all that was written since Create (the header too), for a conversion whose output begins
    // in the middle of its list: false, with nothing dropped, where some of it has gone out already.
    bool ForgetWritten();
    // The text written so far ends in a high surrogate, which the next text may pair.
    bool HoldsHalfPair() const { return m_cPendingHigh != 0; }
    // A write has failed: nothing more will be written.
    bool Failed() const { return m_bFailed; }
    unsigned long LastError() const { return m_nLastError; }

  private:
    void Begin(bool bDryRun);
    bool Flush();

    COutputFile m_file;
    std::vector<char> m_buffer;
    size_t m_nUsed = 0;
    char16_t m_cPendingHigh = 0; // a high surrogate at the end of the last Write, waiting for its pair
    bool m_bWentOut = false;     // a Flush handed bytes on
    bool m_bFailed = false;
    bool m_bDryRun = false;
    bool m_bStandardOutput = false;
    CByteSink* m_pSink = nullptr; // written to in place of m_file where set
    unsigned long m_nLastError = 0;
};
