/*
 * Decides which list names are subtitle lists and which list makes each .vtt; CTitleClaims keeps
 * one claimer per title, so a second list of that title gets a message in place of a name.
 */
#include "convert/title_claims.h"

#include "platform/file_find.h"

bool IsSubtitleListName(const CString& strName) {
    return strName.EndsWithNoCase(u".txt");
}

CString VttNameOf(const CString& strName) {
    return FileTitleOf(strName) + u".vtt";
}

CString CTitleClaims::Claim(const CString& strName, const std::function<bool(const CString&)>& hasExactTwin) {
    CString strTitle = FileTitleOf(strName);
    CString strExact = strTitle + u".txt";
    // The exact name takes the title even over an earlier claimer.
    if (strName == strExact) {
        m_claims[strTitle.Str()] = strName;
        return CString();
    }
    CString strClaimer;
    // An earlier claim comes first; else a twin named exactly as the title claims it.
    if (auto it = m_claims.find(strTitle.Str()); it != m_claims.end())
        strClaimer = it->second;
    else if (hasExactTwin(strExact))
        strClaimer = strExact;
    if (strClaimer.IsEmpty()) {
        m_claims[strTitle.Str()] = strName;
        return CString();
    }
    return strTitle + u".vtt is made from " + strClaimer;
}
