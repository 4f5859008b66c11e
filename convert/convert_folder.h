// Converting subtitle lists: a folder tree, or one named entry of a folder.
#pragma once

#include "convert/convert_list.h"
#include "platform/cstring.h"
#include "platform/folder.h"

#include <string>
#include <unordered_map>

// The .vtt files that the requests of one run have made, or in a dry run would make, so that where
// two requests would make the same one, the first keeps it and the second is passed over.
class COutputClaims {
  public:
    // Empty when no input has claimed strOutput yet: strInput now has. Otherwise the input that has.
    CString Claim(const CString& strOutput, const CString& strInput);
    // The same for the .vtt strName written beside its list, in the folder of that identity, however
    // the requests named the folder.
    CString Claim(const CFolderId& folder, const CString& strName, const CString& strInput);

  private:
    std::unordered_map<std::u16string, CString> m_claims;
};

struct CWalkOptions {
    // Links met in the walk are followed: links to folders are entered, links to ".txt" files read.
    // false: no link found inside the request is followed, whatever it leads to. A link that the
    // request names is followed either way.
    bool bEnterFolderLinks = true;
    // Where the .vtt files go: empty, beside their lists; else below this folder, the tree below the
    // request's folder mirrored (a named file's .vtt straight in it). Folders are made as needed.
    CString strOutputDir;
    // Where given, every .vtt is claimed there before it is written (see COutputClaims).
    COutputClaims* pClaims = nullptr;
};

// Converts what the request names. An empty file name stands for every entry of the folder: each
// ".txt" file (any letter case) in the folder and in all folders below it becomes a ".vtt" beside it.
// A file name names one entry: a folder is walked; a file converts the ".txt" file of its title.
// Each real folder is walked at most once, however many links lead to it. Each folder of the current
// path is held open, and everything in it is reached by its name in that folder, never by a path from
// the start: a folder renamed or swapped for a link while the walk is in it cannot lead it elsewhere.
void ConvertFolder(CString strFolder, CString strFileName, CConvertObserver* pObserver = nullptr,
                   const CWalkOptions& options = {});
