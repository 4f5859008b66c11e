// A list converted in two halves, as the web page's two workers convert a large list (here one after
// the other, on one thread): the second half from a cut on, then the first from the start up to the
// second's join point. Shared by the tests and the fuzz target that check the joined halves against
// one conversion.
#pragma once

#include "convert/convert_list.h"

#include <cstdint>
#include <string>
#include <string_view>

// An observer that keeps the join point a conversion from the middle reaches.
class CJoinRecorder : public CConvertObserver {
  public:
    void OnJoinPoint(unsigned long long nByte, uint64_t nLines, std::u16string_view state) override {
        bJoined = true;
        nJoinByte = nByte;
        nJoinLines = nLines;
        joinState = state;
    }

    bool bJoined = false;
    unsigned long long nJoinByte = 0;
    uint64_t nJoinLines = 0;
    std::u16string joinState;
};

struct CHalves {
    bool bSecondStarted = false;
    bool bFirstStarted = false;
    bool bSecondConverted = false;
    // The first half stopped at the second's join point, in the same state.
    bool bSameState = false;
    // And ended there, the halves joined: first's .vtt followed by second's, their counts summed and second's
    // warning lines moved on by nShift are what one conversion gives.
    bool bJoined = false;
    uint64_t nShift = 0;
};

// strInput cut at nCut: the second half converted into strSecond, heard by second, then the first into
// strFirst, heard by first, ended at the join point where both carry the same state there.
inline CHalves ConvertInHalves(const CString& strInput, const CString& strFirst, const CString& strSecond,
                               unsigned long long nCut, CJoinRecorder& first, CJoinRecorder& second) {
    CHalves halves;
    {
        CSteppedConversion conversion;
        halves.bSecondStarted = conversion.StartFrom(strInput, strSecond, &second, nCut);
        if (halves.bSecondStarted) {
            while (conversion.Step(64 << 10)) {
            }
            halves.bSecondConverted = conversion.Converted();
        }
    }
    CSteppedConversion conversion;
    halves.bFirstStarted = conversion.Start(strInput, strFirst, &first);
    const unsigned long long nStopAt = second.bJoined ? second.nJoinByte : CSteppedConversion::kNoStop;
    while (conversion.Step(1 << 20, nStopAt) && !conversion.AtStop()) {
    }
    if (!conversion.AtStop() || !halves.bSecondConverted || conversion.JoinState() != second.joinState)
        return halves;
    halves.bSameState = true;
    halves.nShift = conversion.LinesTranslated() - second.nJoinLines;
    halves.bJoined = conversion.EndAtStop();
    return halves;
}
