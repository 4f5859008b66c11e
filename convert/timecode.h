// The time that a time of a list stands for, in milliseconds from the start of the video, and the
// option values that say how to read it. Pure arithmetic on whole numbers: no floating point but the
// clock reading's frame, which lists have always been read with.
//
// Two readings:
// - clock (the default): the hours, minutes and seconds are taken as they are, and the frame becomes
//   milliseconds: 33 a frame for HH;MM;SS;FF, 40 for HH:MM:SS:FF, 1000/RATE with a frame rate.
// - SMPTE timecode, as editing programs write it: HH?MM?SS?FF counts frames at the nominal rate N (the
//   rate rounded up: 24 for 23.976, 30 for 29.97), n = ((HH x 60 + MM) x 60 + SS) x N + FF, shown at
//   the exact rate (24000/1001 for 23.976): n / RATE seconds. At 29.97 and 59.94 a ";" before the
//   frames marks drop-frame counting, in which the first 2 (4 at 59.94) frame numbers of every minute
//   but every tenth are skipped, so that the labels keep up with the clock.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

// A frame rate as given (--frame-rate): as a decimal for the clock reading, and as an exact fraction
// for SMPTE timecode (23.976 is 24000/1001; 25 is 25/1).
struct CFrameRate {
    double dPerSecond = 0; // 0: no rate given
    // 0/1 where no rate is given, or where the rate is out of the range timecode is read at (see
    // ParseFrameRate).
    uint64_t nNumerator = 0;
    uint64_t nDenominator = 1;
};

// Reads a frame rate as a user writes it: a positive decimal, digits with at most one full stop ("25",
// "29.97", ".5"). 23.976, 29.97, 47.952, 59.94 and 119.88 are the rates of NTSC video, x000/1001;
// any other is taken exactly as written (12.5 is 25/2). The exact fraction is kept for rates from 1 to
// 1000 with at most 6 decimals. false for anything else, rate then unchanged.
bool ParseFrameRate(std::u16string_view text, CFrameRate& rate);

// Whether SMPTE timecode can be read at rate: none given, or a fraction kept by ParseFrameRate.
bool CanReadTimecodeAt(const CFrameRate& rate);

// Milliseconds of a frame in the clock reading. Frames below 0 give 0; every result is capped at 999.
// Inline: every cue line of every list is read with it.
inline unsigned FrameMilliseconds(long long nFrame, bool bColon, const CFrameRate& rate) {
    if (nFrame <= 0)
        return 0;
    double ms = rate.dPerSecond > 0 ? std::round(static_cast<double>(nFrame) * 1000.0 / rate.dPerSecond)
                                    : static_cast<double>(nFrame) * (bColon ? 40 : 33);
    return ms > 999 ? 999 : static_cast<unsigned>(ms);
}

// The highest frame number of a second: 29 or 24 without a rate, else the rate rounded up, less one.
long long LastFrameOfSecond(bool bColon, const CFrameRate& rate);

enum class TimecodeKind {
    Clock, // hours, minutes and seconds as they are, frames at a fixed length
    Smpte, // a frame count, timed at the exact rate
};

// "clock" or "smpte" (--timecode). false for anything else.
bool ParseTimecodeKind(std::u16string_view text, TimecodeKind& kind);
const char* TimecodeKindName(TimecodeKind kind);

// A time of a list as numbers: HH;MM;SS;FF or HH:MM:SS:FF.
struct CTimecode {
    uint64_t nHours = 0, nMinutes = 0, nSeconds = 0;
    long long nFrame = 0;
    bool bSemicolon = false; // a ";" stands before the frames: drop-frame at 29.97 and 59.94
};

// A field of a time (hours, minutes, seconds) as a number, taken up to a million; false where it is
// empty or holds anything but digits.
bool ReadTimecodeField(std::u16string_view text, uint64_t& n);

// What a time stands for under a reading.
struct CTimeValue {
    long long nMs = 0;          // from 0, rounded to the nearest (halves up)
    bool bSkippedLabel = false; // a drop-frame label that the count skips (00;01;00;00)
    // In SMPTE timecode: the frame count and the exact rate it was timed at; else 0/1.
    uint64_t nFrames = 0;
    CFrameRate rate;
};

// The time that t stands for. Fields are taken up to a million each; frames below 0 count as 0.
// SMPTE timecode without a rate reads HH;MM;SS;FF at 29.97 drop-frame and HH:MM:SS:FF at 25.
CTimeValue TimecodeMilliseconds(const CTimecode& t, TimecodeKind kind, const CFrameRate& rate);

// --offset: [-]HH:MM:SS:FF (":" or ";", the frames counted as the list's times are) or [-]HH:MM:SS.mmm.
struct CTimeOffset {
    bool bGiven = false;
    bool bNegative = false;
    bool bFrames = false; // HH:MM:SS:FF, else HH:MM:SS.mmm
    CTimecode time;       // with bFrames; else nFrame holds the milliseconds
};

// Reads an offset. false for anything else (offset then unchanged); the empty text is no offset.
bool ParseTimeOffset(std::u16string_view text, CTimeOffset& offset);

// How the times of a list are read and moved: what a conversion is given (CConvertSettings) resolved
// for its cue lines.
struct CTimeReading {
    CFrameRate rate;
    TimecodeKind kind = TimecodeKind::Clock;
    // Set by SetOffset. An offset in frames of the same exact rate as a time is added frame by frame,
    // so that a time and an offset of the same label always make exactly 0.
    bool bOffset = false;
    CTimeValue offset;
    bool bOffsetNegative = false;

    CTimeReading() = default;
    // The clock reading at a rate, as lists have always been read.
    CTimeReading(const CFrameRate& frameRate) : rate(frameRate) {}

    // Whether times are computed and written from milliseconds, rather than their fields copied.
    bool ComputesTimes() const { return kind == TimecodeKind::Smpte || bOffset; }
};

// The reading of a conversion from its settings: empty when they go together, else why not, in words
// (SMPTE timecode at a rate it is not read at; an offset whose frame number is past a second).
std::u16string MakeTimeReading(TimecodeKind kind, const CFrameRate& rate, const CTimeOffset& offset,
                               CTimeReading& reading);

// Sets the offset of a reading, read as its times are. false where its frame number is past the
// frames of a second at that rate.
bool SetOffset(const CTimeOffset& offset, CTimeReading& reading);
// The offset in milliseconds.
long long OffsetMilliseconds(const CTimeReading& reading);

// The time t stands for under reading, moved by its offset: what is written, in milliseconds from 0,
// which is below 0 where the offset moves the time before the start.
long long ReadTime(const CTimecode& t, const CTimeReading& reading, bool& bSkippedLabel);

// Appends a time of nMs milliseconds from 0 as "HH:MM:SS.mmm" (hours of two digits or more).
void AppendMilliseconds(std::u16string& out, unsigned long long nMs);

// The forms --offset takes, for messages.
inline constexpr char kOffsetForms[] = "[-]HH:MM:SS:FF or [-]HH:MM:SS.mmm, such as -10:00:00:00";
