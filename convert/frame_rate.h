// A frame rate as the user writes it (on the command line, in the page's field).
#pragma once

#include "convert/timecode.h"
#include "platform/cstring.h"

// A positive decimal number: digits with at most one full stop ("25", "29.97", ".5"). false for
// anything else, dRate then unchanged. The same reading as ParseFrameRate of timecode.h, without the
// exact fraction.
bool ParseFrameRate(const CString& strRate, double& dRate);
