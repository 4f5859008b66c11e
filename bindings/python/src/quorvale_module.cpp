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

// Text for Python: a surrogate that is not part of a pair becomes U+FFFD, as the .vtt has it.
py::str ToPython(std::u16string_view text) {
    int nByteOrder = -1; // little-endian: char16_t as the machine holds it
    PyObject* p = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                        static_cast<Py_ssize_t>(text.size() * 2), "replace", &nByteOrder);
    if (!p)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(p);
}

py::list WarningsOf(const CLibraryConversion& conversion) {
    py::list warnings;
    for (const CLibraryWarning& w : conversion.Warnings())
        warnings.append(
            py::make_tuple(w.nLine, ToPython(w.strMessage.Str()),
                           w.pszGuideline ? py::object(py::str(w.pszGuideline)) : py::object(py::none())));
    return warnings;
}

// The cues of a conversion, kept packed; each becomes a Python tuple only when it is asked for, so
// that a list of many cues costs little until it is read.
class CCueStore {
  public:
    explicit CCueStore(CLibraryConversion& conversion) { conversion.TakeCues(m_cues, m_text); }
    size_t Size() const { return m_cues.size(); }
    // (line, start, end, text), start and end None where the cue has no WebVTT times.
    py::tuple Get(size_t i) const {
        if (i >= m_cues.size())
            throw py::index_error();
        const CLibraryCue& c = m_cues[i];
        py::object start = c.bTimed ? py::object(py::int_(c.nStartMs)) : py::object(py::none());
        py::object end = c.bTimed ? py::object(py::int_(c.nEndMs)) : py::object(py::none());
        return py::make_tuple(c.nLine, start, end,
                              ToPython(std::u16string_view(m_text).substr(c.nTextStart, c.nTextLength)));
    }

  private:
    std::vector<CLibraryCue> m_cues;
    std::u16string m_text;
};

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
    // The .vtt of an 8-bit list is about as long as the list: one allocation, not one per doubling.
    sink.m_bytes.reserve(static_cast<size_t>(info.size) + static_cast<size_t>(info.size) / 8);
    bool bConverted = false;
    {
        py::gil_scoped_release release;
        bConverted = conversion.Convert(source, sink);
    }
    if (!bConverted)
        RaiseFailure(conversion);
    py::bytes vtt(sink.m_bytes);
    sink.m_bytes = std::string();
    return py::make_tuple(vtt, CCueStore(conversion), WarningsOf(conversion), conversion.WarningCount(),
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
    py::class_<CCueStore>(m, "CueStore")
        .def("__len__", &CCueStore::Size)
        .def("get", &CCueStore::Get, py::arg("index"));
    m.def("convert", &PyConvert, py::arg("data"), py::arg("options"), py::arg("cues"));
    m.def("convert_file", &PyConvertFile, py::arg("input"), py::arg("output"), py::arg("options"));
}
