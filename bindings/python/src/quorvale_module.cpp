// The Python module's native part: hands Python's bytes and options to the conversion core and its
// report back as plain tuples, which quorvale/__init__.py dresses. Nothing of the conversion is here.
#include "convert/convert_library.h"
#include "platform/posix/path_codec.h"
#include "platform/utf8.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// The bytes given to convert(), read in place: Python keeps the buffer alive for the call.
class CBufferSource : public CByteSource {
  public:
    explicit CBufferSource(std::string_view bytes) : m_bytes(bytes) {}
    long long Read(void* buf, size_t n, unsigned long&) override {
        n = std::min(n, m_bytes.size());
        std::memcpy(buf, m_bytes.data(), n);
        m_bytes.remove_prefix(n);
        return static_cast<long long>(n);
    }

  private:
    std::string_view m_bytes;
};

class CStringSink : public CByteSink {
  public:
    bool Write(const void* data, size_t n, unsigned long&) override {
        m_bytes.append(static_cast<const char*>(data), n);
        return true;
    }
    std::string m_bytes;
};

// A warning list of convert_file keeps this many; the rest are counted, so memory stays bounded.
constexpr size_t kFileWarningsKept = 1000;

// options: (name as quorvale-convert has it, value as text, the caller's name for it) for each given.
using Options = std::vector<std::tuple<std::u16string, std::u16string, std::string>>;

void SetOptions(CLibraryConversion& conversion, const Options& options) {
    for (const auto& [name, value, callerName] : options) {
        std::string error;
        std::string shown;
        AppendUtf8OfUtf16(shown, value);
        if (!conversion.SetOption(name, CString(value), shown, error))
            throw py::value_error(callerName + ": " + error);
    }
    // The options that go together: named as Python names them, which for these is the same.
    std::string option, error;
    if (!conversion.CheckOptions(option, error))
        throw py::value_error(option + ": " + error);
}

py::list WarningsOf(const CLibraryConversion& conversion) {
    py::list warnings;
    for (const CLibraryWarning& w : conversion.Warnings())
        warnings.append(py::make_tuple(w.nLine, w.strMessage.Str()));
    return warnings;
}

// The cues as (line, start, end, text) with None for the times of a cue that has no WebVTT times.
py::list CuesOf(const CLibraryConversion& conversion) {
    py::list cues;
    for (const CLibraryCue& c : conversion.Cues()) {
        py::object start = c.bTimed ? py::object(py::int_(c.nStartMs)) : py::object(py::none());
        py::object end = c.bTimed ? py::object(py::int_(c.nEndMs)) : py::object(py::none());
        cues.append(py::make_tuple(c.nLine, start, end, c.text));
    }
    return cues;
}

// The words of a failure as Python raises them: running out of memory is MemoryError.
[[noreturn]] void RaiseFailure(const CLibraryConversion& conversion) {
    std::string message;
    AppendUtf8OfUtf16(message, conversion.Failure().Str());
    PyErr_SetString(message.ends_with(": out of memory") ? PyExc_MemoryError : PyExc_OSError,
                    message.c_str());
    throw py::error_already_set();
}

// convert(data, options, cues) -> (vtt, cues, warnings, warning_count, lines_passed_over)
py::tuple PyConvert(py::buffer data, const Options& options, bool bCues) {
    CLibraryConversion conversion;
    SetOptions(conversion, options);
    conversion.GatherCues(bCues);
    py::buffer_info info = data.request();
    if (info.ndim != 1 || info.itemsize != 1)
        throw py::type_error("data: a bytes-like object of single bytes is needed");
    CBufferSource source(
        std::string_view(static_cast<const char*>(info.ptr), static_cast<size_t>(info.size)));
    CStringSink sink;
    bool bConverted = false;
    {
        py::gil_scoped_release release;
        bConverted = conversion.Convert(source, sink);
    }
    if (!bConverted)
        RaiseFailure(conversion);
    py::bytes vtt(sink.m_bytes);
    sink.m_bytes = std::string();
    return py::make_tuple(vtt, CuesOf(conversion), WarningsOf(conversion), conversion.WarningCount(),
                          conversion.LinesPassedOver());
}

// convert_file(input, output, options) -> (cues, warnings, warning_count, lines_passed_over); paths
// as the system's bytes (os.fsencode).
py::tuple PyConvertFile(const py::bytes& input, const py::bytes& output, const Options& options) {
    CLibraryConversion conversion;
    SetOptions(conversion, options);
    conversion.KeepWarnings(kFileWarningsKept);
    CString strInput = DecodeNativePath(std::string_view(input));
    CString strOutput = DecodeNativePath(std::string_view(output));
    bool bConverted = false;
    {
        py::gil_scoped_release release;
        bConverted = conversion.ConvertFile(strInput, strOutput);
    }
    if (!bConverted)
        RaiseFailure(conversion);
    return py::make_tuple(conversion.CueCount(), WarningsOf(conversion), conversion.WarningCount(),
                          conversion.LinesPassedOver());
}

} // namespace

PYBIND11_MODULE(_quorvale, m) {
    m.doc() = "The conversion core of quorvale; use the quorvale module.";
    m.def("convert", &PyConvert, py::arg("data"), py::arg("options"), py::arg("cues"));
    m.def("convert_file", &PyConvertFile, py::arg("input"), py::arg("output"), py::arg("options"));
}
