#pragma once

#include <string>

namespace korvane {

// What the system says of a file: enough to tell a rewrite or a rename over it from a
// change to some other file of its folder.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeNs = 0, ctimeNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file path names (links followed); one with exists false when it
// cannot be read.
FileStamp StampOf(const std::string& path);

} // namespace korvane
