/*
 * Gathers what one subtitle conversion reports, for a library caller. SetOption fills m_settings,
 * which the conversion reads back through Settings(); Convert and ConvertFile clear the last run's
 * report, then run the conversion with this object as its observer. The callbacks collect the
 * cues, warnings, counts and first failure, so the getters hold one run's results until the next
 * run starts.
 */
#include "convert/convert_library.h"

#include "convert/convert_options.h"
#include "convert/guidelines.h"
#include "convert/timecode.h"
#include "platform/utf8.h"

bool CLibraryConversion::SetOption(std::u16string_view name, const CString& value, const std::string& shown,
                                   std::string& error) {
    if (name == u"frame-rate")
        return ParseFrameRateOption(value, shown, m_settings.rate, error);
    if (name == u"timecode")
        return ParseTimecodeOption(value, shown, m_settings.timecode, error);
    if (name == u"offset")
        return ParseOffsetOption(value, shown, m_settings.offset, error);
    if (name == u"encoding")
        return ParseEncodingOption(value, shown, m_settings.pCodePage, error);
    // The checks against delivery guidelines: on with their default limits, or with a limit given.
    if (name == u"guidelines") {
        m_settings.guidelines.bOn = true;
        return true;
    }
    if (IsGuidelineOption(name)) {
        if (SetGuidelineLimit(m_settings.guidelines, name, value.Str(), error))
            return true;
        // SetGuidelineLimit has written its own words into error; the value as the caller showed
        // it is added after them.
        error += ", not '" + shown + "'";
        return false;
    }
    error = "unknown option";
    return false;
}

bool CLibraryConversion::CheckOptions(std::string& option, std::string& error) const {
    // The timecode with the frame rate alone, then the offset with both.
    CTimeReading reading;
    // The timecode is checked against the frame rate with no offset first, so a fault of those two
    // is blamed on "timecode" and not on "offset".
    std::u16string why = MakeTimeReading(m_settings.timecode, m_settings.rate, CTimeOffset(), reading);
    option = "timecode";
    if (why.empty()) {
        why = MakeTimeReading(m_settings.timecode, m_settings.rate, m_settings.offset, reading);
        option = "offset";
    }
    error.clear();
    // Clearing first means that when both readings succeed, error is left empty for
    // CheckGuidelineLimits to fill.
    AppendUtf8OfUtf16(error, why);
    if (!why.empty())
        return false;
    option = "guidelines";
    return !m_settings.guidelines.bOn || CheckGuidelineLimits(m_settings.guidelines, error);
}

void CLibraryConversion::Reset() {
    m_cues.clear();
    m_cueText.clear();
    m_warnings.clear();
    // Only the report is reset: the options and the number of warnings kept carry over from run to
    // run.
    m_nWarnings = m_nCues = m_nPassedOver = 0;
    m_strFailure = CString();
}

bool CLibraryConversion::Convert(CByteSource& source, CByteSink& sink) {
    Reset();
    return ConvertBytes(source, sink, CString(u"<input>"), CString(u"<output>"), this);
}

bool CLibraryConversion::ConvertFile(const CString& strInput, const CString& strOutput) {
    Reset();
    return ::ConvertFile(strInput, strOutput, this);
}

void CLibraryConversion::OnCue(const CCueReport& cue) {
    // nTextStart is the length of m_cueText before this cue's text is appended. For example, cues
    // with texts "Hi" and "Yo" get (0,2) and (2,2).
    m_cues.push_back(CLibraryCue{.nLine = cue.nLine,
                                 .bTimed = cue.bTimed,
                                 .nStartMs = cue.nStartMs,
                                 .nEndMs = cue.nEndMs,
                                 .nTextStart = m_cueText.size(),
                                 .nTextLength = cue.text.size()});
    m_cueText += cue.text;
}

void CLibraryConversion::OnWarning(const CString&, uint64_t nLine, const CString& strWhat,
                                   const CWarnedLine& line) {
    m_nWarnings++;
    // Every warning is counted, but only the first m_nWarningsKept are stored; by default that is
    // the largest size_t.
    if (m_warnings.size() < m_nWarningsKept)
        m_warnings.push_back(
            CLibraryWarning{.nLine = nLine, .strMessage = strWhat, .pszGuideline = line.pszGuideline});
}

void CLibraryConversion::OnConverted(const CFileReport& report) {
    m_nCues = report.nCues;
    m_nPassedOver = report.nLinesPassedOver;
}

void CLibraryConversion::OnFailure(const CString& strVerb, const CString& strPath, const CString& strReason) {
    // Only the first failure of a run is kept.
    if (m_strFailure.IsEmpty())
        m_strFailure = u"cannot " + strVerb + u" " + strPath + u": " + strReason;
}
