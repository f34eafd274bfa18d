// Diskette sets on the host, found as the programs find them without VOK_DRIVES
// (runtime.h), for the tools that check a set: one rule for the programs and the tools.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace diskette_set {

struct Diskette {
  std::string files;  // the host directory of its files (an image's private copy)
  std::string given;  // the folder or the image file it is on the host
  bool image = false;
};

// The set at `directory`, in order: `directory` itself when it holds a file named in
// `marks` (the case of the names ignored), with its siblings when its name ends in 1
// ("Disk1", "Disk2", ...); else the images of `directory` ending in 1 ("disk1.img") whose
// files hold a mark, with their siblings; else the same for a folder of `directory`
// whose name ends in 1 (the DISK1 of a built set). With no marks any folder or image
// in `directory` counts. Empty when there is none; fails naming an image that cannot be read.
host::Result<std::vector<Diskette>> Find(const std::string& directory,
                                         std::span<const std::string_view> marks);

}  // namespace diskette_set
