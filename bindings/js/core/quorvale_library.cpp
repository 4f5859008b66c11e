// The conversion core as the npm package calls it (quorvale.mjs). The package hands in options as
// UTF-16 text in a buffer of the module's memory; the core reads the list and writes the .vtt through
// the imports below, and leaves the report in memory for the package to read in one go.
#include "convert/convert_library.h"
#include "platform/utf8.h"
#include "platform/wasm/host.h"

#include <string>
#include <vector>

#define QUORVALE_EXPORT(name) __attribute__((export_name(name)))

extern "C" {
// Reads up to n bytes of the list into buf: the count, 0 at its end, or a negated HostError. The
// streaming module lets this import wait for the next chunk of the stream.
QUORVALE_HOST_IMPORT("list_read") int32_t HostListRead(void* buf, size_t n);
// Takes n bytes of the .vtt: 0, or a HostError.
QUORVALE_HOST_IMPORT("vtt_write") int32_t HostVttWrite(const void* data, size_t n);
}

namespace {

class CHostSource : public CByteSource {
  public:
    long long Read(void* buf, size_t n, unsigned long& nError) override {
        int32_t nGot = HostListRead(buf, n);
        if (nGot < 0) {
            nError = static_cast<unsigned long>(-nGot);
            return -1;
        }
        return nGot;
    }
};

class CHostSink : public CByteSink {
  public:
    bool Write(const void* data, size_t n, unsigned long& nError) override {
        int32_t nResult = HostVttWrite(data, n);
        nError = static_cast<unsigned long>(nResult);
        return nResult == 0;
    }
};

// The cues packed as the package reads them: five numbers a cue (line, start, end, where its text
// begins in the text of all cues, its length; start and end -1 where it has no WebVTT times), and the
// text of all cues one after another.
class CPackedConversion : public CLibraryConversion {
  public:
    void OnCue(const CCueReport& cue) override {
        m_numbers.insert(m_numbers.end(),
                         {static_cast<double>(cue.nLine),
                          cue.bTimed ? static_cast<double>(cue.nStartMs) : -1.0,
                          cue.bTimed ? static_cast<double>(cue.nEndMs) : -1.0,
                          static_cast<double>(m_text.size()), static_cast<double>(cue.text.size())});
        m_text += cue.text;
    }
    void Clear() {
        m_numbers = std::vector<double>();
        m_text = std::u16string();
    }

    std::vector<double> m_numbers;
    std::u16string m_text;
};

std::u16string g_buffer;
CPackedConversion* g_pConversion = nullptr;

CPackedConversion& Conversion() {
    if (!g_pConversion)
        g_pConversion = new CPackedConversion(); // lives as long as the module
    return *g_pConversion;
}

// The warnings packed: three numbers a warning (line, length of its words, length of the name of the
// guideline's limit it is about, 0 for none), the words and names one after another.
std::vector<double> g_warningNumbers;

// Puts UTF-8 words in the buffer as UTF-16.
void PutUtf8(const std::string& text) {
    g_buffer.clear();
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0xFFFD;
        size_t nLength = DecodeUtf8Sequence(std::string_view(text).substr(i), cp);
        AppendUtf16(g_buffer, nLength ? cp : 0xFFFD);
        i += nLength ? nLength : 1;
    }
}

} // namespace

extern "C" {

// A buffer of nUnits UTF-16 units for the next call's text.
QUORVALE_EXPORT("buffer") char16_t* QvBuffer(size_t nUnits) {
    g_buffer.resize(nUnits);
    return g_buffer.data();
}

// Starts the options of the next conversion afresh: every option at its default.
QUORVALE_EXPORT("reset_options") void QvResetOptions() {
    delete g_pConversion;
    g_pConversion = nullptr;
    Conversion();
}

// The buffer holds an option's name as quorvale-convert has it (nNameUnits) and then its value. 0 when
// set; otherwise the words of what is wrong are put in the buffer and their length returned.
QUORVALE_EXPORT("set_option") size_t QvSetOption(size_t nNameUnits, size_t nValueUnits) {
    std::u16string name = g_buffer.substr(0, nNameUnits);
    CString value(g_buffer.substr(nNameUnits, nValueUnits));
    std::string shown, error;
    AppendUtf8OfUtf16(shown, value.Str());
    if (Conversion().SetOption(name, value, shown, error))
        return 0;
    PutUtf8(error);
    return g_buffer.size();
}

// Whether the options set go together. 0 when they do; otherwise the option to blame, a tab and the
// words of what is wrong are put in the buffer and their length returned.
QUORVALE_EXPORT("check_options") size_t QvCheckOptions() {
    std::string option, error;
    if (Conversion().CheckOptions(option, error))
        return 0;
    PutUtf8(option + "\t" + error);
    return g_buffer.size();
}

// Converts the list that list_read gives into the .vtt that vtt_write takes, gathering the cues where
// bCues and at most nWarningsKept warnings. 1 when converted; 0 when not, the failure's words then in
// the buffer (report_text).
QUORVALE_EXPORT("convert") int QvConvert(int bCues, size_t nWarningsKept) {
    CPackedConversion& conversion = Conversion();
    conversion.Clear();
    conversion.GatherCues(bCues != 0);
    conversion.KeepWarnings(nWarningsKept);
    CHostSource source;
    CHostSink sink;
    bool bConverted = conversion.Convert(source, sink);
    g_warningNumbers.clear();
    g_buffer.clear();
    if (!bConverted) {
        g_buffer = conversion.Failure().Str();
        return 0;
    }
    for (const CLibraryWarning& w : conversion.Warnings()) {
        std::string_view guideline = w.pszGuideline ? w.pszGuideline : "";
        g_warningNumbers.push_back(static_cast<double>(w.nLine));
        g_warningNumbers.push_back(static_cast<double>(w.strMessage.Size()));
        g_warningNumbers.push_back(static_cast<double>(guideline.size()));
        g_buffer += w.strMessage.Str();
        g_buffer.append(guideline.begin(), guideline.end());
    }
    return 1;
}

// After convert: where the report is in memory, as the package reads it. The text is the failure's
// words, or the warnings' words and names one after another.
QUORVALE_EXPORT("report_text_length") size_t QvReportTextLength() {
    return g_buffer.size();
}
QUORVALE_EXPORT("report_text") const char16_t* QvReportText() {
    return g_buffer.data();
}
QUORVALE_EXPORT("warning_numbers") const double* QvWarningNumbers() {
    return g_warningNumbers.data();
}
QUORVALE_EXPORT("warning_count") size_t QvWarningCount() {
    return g_warningNumbers.size() / 3;
}
QUORVALE_EXPORT("cue_numbers") const double* QvCueNumbers() {
    return Conversion().m_numbers.data();
}
QUORVALE_EXPORT("cue_count") size_t QvCueCount() {
    return Conversion().m_numbers.size() / 5;
}
QUORVALE_EXPORT("cue_text") const char16_t* QvCueText() {
    return Conversion().m_text.data();
}
QUORVALE_EXPORT("cue_text_length") size_t QvCueTextLength() {
    return Conversion().m_text.size();
}
QUORVALE_EXPORT("warnings_found") double QvWarningsFound() {
    return static_cast<double>(Conversion().WarningCount());
}
QUORVALE_EXPORT("cues_written") double QvCuesWritten() {
    return static_cast<double>(Conversion().CueCount());
}
QUORVALE_EXPORT("lines_passed_over") double QvLinesPassedOver() {
    return static_cast<double>(Conversion().LinesPassedOver());
}
// Lets go of the cues' memory once the package has read them.
QUORVALE_EXPORT("release_report") void QvReleaseReport() {
    Conversion().Clear();
    g_warningNumbers = std::vector<double>();
    g_buffer = std::u16string();
}

// A stack for the streaming module to keep the conversion's frames in while list_read waits for the
// next chunk (see quorvale.mjs).
QUORVALE_EXPORT("suspend_area") void* QvSuspendArea(size_t nBytes) {
    static std::vector<char> area;
    area.resize(nBytes);
    return area.data();
}
}
