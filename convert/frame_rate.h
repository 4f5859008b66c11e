// A frame rate as the user writes it (on the command line, in the page's field).
#pragma once

#include "platform/cstring.h"

// A positive decimal number: digits with at most one full stop ("25", "29.97", ".5"). false for
// anything else, dRate then unchanged.
bool ParseFrameRate(const CString& strRate, double& dRate);
