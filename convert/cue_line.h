// Translation of one line of a subtitle list into one WebVTT cue block.
//
// A cue line is: optionally a leading token (no ";") and spaces, the start time, spaces, the end time,
// then optionally one space and the cue text. A tab separates fields as a space does (lists laid out
// in columns); where a tab follows the end time, the text begins at the first character after it that
// is neither tab nor space. A tab inside the text stays. Times are HH;MM;SS;FF, whose frame number becomes
// milliseconds at 33 ms a frame, or, in lists made for PAL video, HH:MM:SS:FF (four runs of digits) at
// 25 frames a second; both times of a line are written the same way. The block is
// "HH:MM:SS.mmm --> HH:MM:SS.mmm\n<text>\n\n". The text passes through as it stands (markup
// included), but for the arrow (see CCueTextEscaper).
//
// Lines may be of any length. A long line reaches the translation in parts: the first part decides
// what the line is, the rest is more of its text.
#pragma once

#include "convert/timecode.h"
#include "platform/cstring.h"

#include <string>
#include <string_view>

enum class CueLineKind {
    Cue,          // a well-formed cue line: the timing line is filled in
    Blank,        // empty, or spaces only once carriage returns are deleted: no block
    Continuation, // anything else: more text for the cue before it
    SpacesSoFar,  // the first part of a long line holds spaces only: what the rest holds decides
};

// One time of a cue line: its fields as the line holds them, its frame number, and the milliseconds
// written for it.
struct CCueTime {
    std::u16string_view hours, minutes, seconds;
    long long nFrame = 0;
    unsigned nMilliseconds = 0;
    bool bColon = false; // HH:MM:SS:FF: fields of one digit are written with two
    // Where the reading computes times (CTimeReading::ComputesTimes): the fields above are the label
    // in the list, and the time written is nWrittenMs from 0.
    bool bComputed = false;
    bool bSkippedLabel = false; // a drop-frame label that the count skips
    unsigned long long nWrittenMs = 0;
};

struct CCueTimes {
    CCueTime start, end;
    // Of computed times: where the offset moved them (below 0 too), and what became of the cue. A cue
    // that ends at or before 0 is left out; one that starts before 0 starts at 0.
    long long nMovedStartMs = 0, nMovedEndMs = 0;
    bool bLeftOut = false;
    bool bStartMoved = false;
};

// A time's fields as numbers; false where hours, minutes or seconds are not digits.
bool ReadTimecode(const CCueTime& time, CTimecode& timecode);

// Appends a time as the timing line shows it: "HH:MM:SS.mmm".
void AppendTime(std::u16string& out, const CCueTime& time);

// The line with every carriage return and NUL deleted, the form that translation works on. NULs are
// never written; UTF-16 without its mark, read byte by byte, is full of them. scratch holds the copy
// when one is needed.
std::u16string_view CleanLine(std::u16string_view line, std::u16string& scratch);

// Translates a clean line (CleanLine), or the first part of a longer one when bLineGoesOn. For a cue
// line, appends the timing line "HH:MM:SS.mmm --> HH:MM:SS.mmm" to timing, sets text to the cue text
// that the line holds and times to its times, read as reading says. The first part of a long line is
// a cue line only when its cue text begins within that part: a line whose tokens in front of the text
// run longer is text.
CueLineKind TranslateCueLine(std::u16string_view line, bool bLineGoesOn, const CTimeReading& reading,
                             std::u16string& timing, std::u16string_view& text, CCueTimes& times);

// True when the text holds nothing but spaces.
bool IsAllSpaces(std::u16string_view text);

// Writes cue text as it stands but for the arrow: a text line holding "-->" is a timing line to every
// WebVTT reader, so the cue would end there and its text be lost. Written as "--&gt;" it reads back as
// the same characters. Text may come in pieces; an arrow cut between two pieces is still found.
class CCueTextEscaper {
  public:
    void Append(std::u16string& out, std::u16string_view text);
    // The end of a text line: dashes held back are written.
    void Finish(std::u16string& out);
    size_t HeldDashes() const { return m_nDashes; }

  private:
    size_t m_nDashes = 0; // dashes at the end of the text so far, not written yet (at most 2)
};

// One whole line in, its whole cue block out (empty for any other line; kind tells which).
CString TranslateCueLine(const CString& strLine, CueLineKind& kind,
                         const CTimeReading& reading = CTimeReading());

// The text a continuation line adds to its cue: the clean line, the arrow escaped.
CString ContinuationText(const CString& strLine);
