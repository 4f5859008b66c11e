// Translation of one line of a subtitle list into one WebVTT cue block.
//
// A cue line is: optionally a leading token (no ";") and spaces, the start time, spaces, the end time,
// then optionally one space and the cue text. Times are HH;MM;SS;FF; the frame number becomes
// milliseconds at 33 ms a frame. The block is "HH:MM:SS.mmm --> HH:MM:SS.mmm\n<text>\n\n". The text
// passes through as it stands (markup included), but for the arrow (see ContinuationText).
#pragma once

#include "platform/cstring.h"

enum class CueLineKind {
    Cue,          // a well-formed cue line: the block is filled in
    Blank,        // empty, or spaces only once carriage returns are deleted: no block
    Continuation, // anything else: more text for the cue before it
};

// Translates one line as the reader delivers it (without its line feed). For a cue line the result is
// the cue block; for any other line it is empty. kind tells which.
CString TranslateCueLine(const CString& strLine, CueLineKind& kind);

// The text a continuation line adds to its cue: the line with every carriage return and NUL deleted.
// In cue text, as in this, an arrow "-->" is written "--&gt;", which WebVTT readers show as "-->"
// instead of taking the line for the start of a new cue.
CString ContinuationText(const CString& strLine);

// The milliseconds that a frame number stands for, as three digits: n x 33 for 0..29, "000" below,
// n x 33 capped at 999 above.
CString FrameMilliseconds(long long nFrame);
