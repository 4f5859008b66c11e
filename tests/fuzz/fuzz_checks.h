// What must hold of every WebVTT file and cue block the converter writes, whatever its input. Each
// check returns an empty string when it holds, else what is wrong.
#pragma once

#include <string>
#include <string_view>

// A cue block as the translation returns it: "<start> --> <end>\n<text>\n\n".
std::string CheckCueBlock(std::u16string_view block);
// A text line of a cue: no line end, no NUL, no arrow that would start a cue.
std::string CheckTextLine(std::u16string_view text);
// A whole .vtt: the header, valid UTF-8 without NUL, CR LF line ends only, and cue after cue: a timing
// line, its text (one empty line, or lines that are not empty) and one empty line. nCues: how many.
std::string CheckVttFile(std::string_view bytes, size_t& nCues);
