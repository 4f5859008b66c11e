#include "convert/frame_rate.h"

#include <cmath>
#include <string>

bool ParseFrameRate(const CString& strRate, double& dRate) {
    std::string text;
    int nPoints = 0, nDigits = 0;
    for (char16_t c : strRate.Str()) {
        if (c == u'.')
            nPoints++;
        else if (c >= u'0' && c <= u'9')
            nDigits++;
        else
            return false;
        text += static_cast<char>(c);
    }
    if (nPoints > 1 || nDigits == 0)
        return false;
    // Read by hand, not with strtod, whose idea of the decimal point follows the locale.
    double dValue = 0, dScale = 1;
    bool bFraction = false;
    for (char c : text) {
        if (c == '.') {
            bFraction = true;
        } else if (bFraction) {
            dScale /= 10;
            dValue += (c - '0') * dScale;
        } else {
            dValue = dValue * 10 + (c - '0');
        }
    }
    if (!(dValue > 0) || !std::isfinite(dValue))
        return false;
    dRate = dValue;
    return true;
}
