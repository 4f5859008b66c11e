// The parts of CFileFind that every backend shares.
#include "platform/file_find.h"

CString FileTitleOf(const CString& strName) {
    int nDot = strName.ReverseFind(u'.');
    return nDot < 0 ? strName : strName.Left(nDot);
}
