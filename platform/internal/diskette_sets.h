// Inside the stand-in: diskette sets as the user has them on the host, as folders or
// as image files, turned into the host directories of a drive.
// Only platform/ and its tests include this header.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace diskette_sets {

// The host directory of a diskette given as `path`: a directory as it is, an image
// file as a private copy of its files (made now; removed when the program ends). The
// copy's directory is named after the image ("DISK1.IMG"), so a label shows which
// image it is. Fails with a message when it is neither or the image cannot be read.
host::Result<std::string> DirectoryOf(const std::string& path);

// Whether `directory` holds a file named in `marks`, the case of the names ignored.
bool HoldsMark(const std::string& directory, std::span<const std::string_view> marks);

// The image file, as an absolute path, whose private copy holds `hostPath` (a real host
// path); "" when the path lies in no such copy.
std::string ImageOf(const std::string& hostPath);

// The diskette set that starts at `directory` without any setting, as host
// directories in order, or empty when `directory` holds none:
// - `directory` itself is a distribution (`isDistribution`): it and, when its name ends
//   in "1", the sibling directories of the same name ending in 2, 3, ...;
// - `directory` holds an image whose name ends in "1" before its extension
//   ("DISK1.IMG", "disk1.img") and whose files are a distribution: its copy and the
//   copies of the images of the same name ending in 2, 3, ... beside it.
// An image that cannot be read fails the search with a message.
host::Result<std::vector<std::string>> FindSet(
    const std::string& directory, const std::function<bool(const std::string&)>& isDistribution);

}  // namespace diskette_sets
