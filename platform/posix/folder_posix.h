// What the POSIX backend's files share about a held folder.
#pragma once

#include "platform/folder.h"

#include <string>
#include <string_view>

struct CFolder::Impl {
    int fd = -1;
    // Opened only to reach names inside it (O_PATH): the folder may be searched but not read, so it
    // cannot be listed.
    bool bSearchOnly = false;
    ~Impl();
};

// The descriptor of a held folder, or -1.
int FolderDescriptor(const CFolder& folder);

// "/abs/folder/" for a folder part as written ("", "sub/", "/x//y/./"): made absolute with the current
// folder; doubled separators and "." folders go, links and ".." stay as written.
bool MakeRoot(std::string_view folder, std::string& root, int& err);
