// What a WebVTT reader will reject or misplay in the timing of the cues written: a time that is not a
// WebVTT time, a cue that ends before it starts, a cue that starts before the one above it, a frame
// number that no second holds, a label that a timecode cannot hold. Each is told in one plain sentence;
// nothing in the output changes.
#pragma once

#include "convert/cue_line.h"
#include "convert/join_state.h"
#include "platform/cstring.h"

#include <vector>

// Why a time is not a WebVTT time, nullptr when it is one (ms is then its milliseconds): hours of two
// digits or more, minutes and seconds of two digits below 60, nothing but digits. A computed time
// (CCueTime::bComputed) is always one: ms is the time written.
const char16_t* ReadWebVttTime(const CCueTime& t, unsigned long long& ms);

class CCueChecker {
  public:
    explicit CCueChecker(const CFrameRate& rate)
        : m_nLastFrame(LastFrameOfSecond(false, rate)), m_nLastColonFrame(LastFrameOfSecond(true, rate)) {}

    // Checks the next cue of a file; problems is emptied and then holds one sentence per problem.
    void Check(const CCueTimes& times, std::vector<CString>& problems);
    // Whether the cue last checked ends at or before its start (one of its problems then says so).
    bool RunsBackwards() const { return m_bRunsBackwards; }
    // What the next Check depends on (see join_state.h).
    void AppendState(std::u16string& state) const {
        AppendStateNumber(state, m_bHasPreviousStart);
        AppendStateNumber(state, m_nPreviousStart);
    }

  private:
    // Checks one time: false when it is not a WebVTT time, else ms is its milliseconds.
    bool CheckTime(const char16_t* pszName, const CCueTime& time, unsigned long long& ms,
                   std::vector<CString>& problems) const;

    long long m_nLastFrame;      // of HH;MM;SS;FF times
    long long m_nLastColonFrame; // of HH:MM:SS:FF times
    bool m_bHasPreviousStart = false;
    bool m_bRunsBackwards = false;
    unsigned long long m_nPreviousStart = 0; // milliseconds
};
