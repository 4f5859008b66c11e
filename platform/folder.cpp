// What CFolder does the same way on every system, over each backend's OpenChild.
#include "platform/folder.h"

// Impl is each backend's own: its handle goes through Close(), the names kept around it.
void CFolder::Release() {
    CString strRoot = m_strRoot;
    CFolderId id = m_id;
    Close();
    m_strRoot = strRoot;
    m_id = id;
}

bool CFolder::Reopen(const CFolder& parent, const CString& strName, bool bFollowLink) {
    CString strRoot = m_strRoot;
    CFolderId was = m_id;
    if (!OpenChild(parent, strName, bFollowLink)) {
        m_strRoot = strRoot;
        m_id = was;
        return false;
    }
    if (!(m_id == was)) {
        Release();
        m_id = was;
        m_nLastError = kErrorFolderReplaced;
        return false;
    }
    return true;
}
