// One list converted for the libraries (the npm package and the Python module): options by name as
// quorvale-convert takes them, the .vtt bytes, and the report gathered for the caller to hand on.
// Every rule lives in the conversion itself; this only gathers what it tells.
#pragma once

#include "convert/convert_list.h"

#include <string>
#include <string_view>
#include <vector>

// A cue gathered: its text is in CLibraryConversion::CueText(), all cues' texts kept one after another.
struct CLibraryCue {
    uint64_t nLine = 0;
    bool bTimed = false; // nStartMs and nEndMs hold its times
    unsigned long long nStartMs = 0, nEndMs = 0;
    size_t nTextStart = 0, nTextLength = 0;
};

struct CLibraryWarning {
    uint64_t nLine = 0;
    CString strMessage;                 // in quorvale-convert's words
    const char* pszGuideline = nullptr; // the limit's option ("max-cps"), for a warning of the guidelines
};

class CLibraryConversion : public CConvertObserver {
  public:
    // Sets an option by quorvale-convert's name for it without the dashes ("frame-rate", "timecode",
    // "offset", "encoding"; "guidelines", which turns their checks on whatever the text, or one of their
    // limits, "max-cps" and the rest) from its text. false, with error in quorvale-convert's words, where the
    // value is not one the option takes or there is no such option.
    bool SetOption(std::u16string_view name, const CString& value, const std::string& shown,
                   std::string& error);
    // Whether the options set go together (SMPTE timecode at the frame rate, the offset's frame within a
    // second): false with the option to blame (quorvale-convert's name) and the words of what is wrong.
    bool CheckOptions(std::string& option, std::string& error) const;
    // Whether the cues are gathered (Cues()); off, memory stays bounded whatever the list.
    void GatherCues(bool bGather) { m_settings.bReportCues = bGather; }
    // Keeps at most this many warnings; the rest are counted (WarningCount()).
    void KeepWarnings(size_t nMost) { m_nWarningsKept = nMost; }

    // The list of source into sink. false when it could not be converted: Failure() says why.
    bool Convert(CByteSource& source, CByteSink& sink);
    // The file strInput into the .vtt strOutput, put in place only when whole.
    bool ConvertFile(const CString& strInput, const CString& strOutput);

    const std::vector<CLibraryCue>& Cues() const { return m_cues; }
    std::u16string_view CueText(const CLibraryCue& cue) const {
        return std::u16string_view(m_cueText).substr(cue.nTextStart, cue.nTextLength);
    }
    // Hands the cues over, leaving none here.
    void TakeCues(std::vector<CLibraryCue>& cues, std::u16string& text) {
        cues.swap(m_cues);
        text.swap(m_cueText);
        m_cues.clear();
        m_cueText.clear();
    }
    const std::vector<CLibraryWarning>& Warnings() const { return m_warnings; }
    uint64_t WarningCount() const { return m_nWarnings; }
    uint64_t CueCount() const { return m_nCues; }
    uint64_t LinesPassedOver() const { return m_nPassedOver; }
    // "cannot <verb> <path>: <reason>", or empty.
    const CString& Failure() const { return m_strFailure; }

    CConvertSettings Settings() const override { return m_settings; }
    void OnCue(const CCueReport& cue) override;
    void OnWarning(const CString& strInput, uint64_t nLine, const CString& strWhat,
                   const CWarnedLine& line) override;
    void OnConverted(const CFileReport& report) override;
    void OnFailure(const CString& strVerb, const CString& strPath, const CString& strReason) override;

  private:
    void Reset();

    CConvertSettings m_settings;
    size_t m_nWarningsKept = static_cast<size_t>(-1);
    std::vector<CLibraryCue> m_cues;
    std::u16string m_cueText;
    std::vector<CLibraryWarning> m_warnings;
    uint64_t m_nWarnings = 0, m_nCues = 0, m_nPassedOver = 0;
    CString m_strFailure;
};
