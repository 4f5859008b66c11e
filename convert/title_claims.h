// Which ".txt" file of a folder makes which ".vtt": the rule shared by the folder walk and the web
// page, which lists a dropped or chosen folder itself.
#pragma once

#include "platform/cstring.h"

#include <functional>
#include <string>
#include <unordered_map>

// Whether a folder entry is a subtitle list that a walk converts: its name ends in ".txt", in any
// letter case.
bool IsSubtitleListName(const CString& strName);

// The name of the ".vtt" that a list makes: its title and ".vtt" (x.TXT makes x.vtt).
CString VttNameOf(const CString& strName);

// Where names tell letter case apart, x.txt, x.TXT and x.Txt can stand side by side, and each would
// write x.vtt over the others'. The one named exactly ".txt" makes x.vtt; failing that, the first
// listed. Holds the name that made each title's .vtt in the folder being listed; one per folder.
class CTitleClaims {
  public:
    // For the subtitle lists of one folder in listing order. Empty when the list named strName makes
    // its .vtt; otherwise why it is passed over. hasExactTwin(strExactName) tells whether a file named
    // exactly "<title>.txt" stands beside it as another file; it is asked only when it matters.
    CString Claim(const CString& strName, const std::function<bool(const CString&)>& hasExactTwin);

  private:
    std::unordered_map<std::u16string, CString> m_claims;
};
