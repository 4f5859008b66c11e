/*
 * Reads a frame rate through timecode.h's parser, keeping only its per-second value.
 */
#include "convert/frame_rate.h"

bool ParseFrameRate(const CString& strRate, double& dRate) {
    CFrameRate rate;
    if (!ParseFrameRate(std::u16string_view(strRate.Str()), rate))
        return false;
    dRate = rate.dPerSecond;
    return true;
}
