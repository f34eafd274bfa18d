// Diskette images: raw FAT12/FAT16 images of the PC's diskette sizes, read by our own
// reader of the FAT and written through mtools (mformat, mcopy), never through a shell
// and never with the user's mtools configuration. A drive whose diskette is an image works on a
// private copy of the image's files (see VOK_DRIVES in runtime.h): the image file itself is never
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace images {

struct Format {
  std::string_view name;  // "1.44M"
  std::uint64_t bytes;    // size of the image file
  int mformatKilobytes;   // mformat -f
};
// 360K, 720K, 1.2M, 1.44M, 2.88M.
const std::vector<Format>& Formats();
// The format of a name ("1.44M", "1440K", "1.44MB") or of an image size.
std::optional<Format> FormatNamed(std::string_view name);
std::optional<Format> FormatOfSize(std::uint64_t bytes);

// True for a regular file whose size is one of the diskette formats. Says nothing
// about its content.
bool LooksLikeImage(const std::string& hostPath);

// One entry of an image: its DOS path under the short 8.3 names, as DOS sees it.
struct Entry {
  std::vector<std::string> components;  // from the root, as stored (capitals, code page 437)
  // The path (UTF-8, "/" between components) with the long names that a later system
  // wrote beside the short ones; "" when neither it nor a parent has one. For messages.
  std::string longPath;
  bool directory = false;
  std::uint32_t bytes = 0;                 // a file's size
  std::uint16_t dosDate = 0, dosTime = 0;  // as stored in the entry
  std::string content;                     // a file's bytes
};

// Reads the directory tree of a FAT12 or FAT16 diskette image held in memory, parents
// before their entries, as DOS reads it: under the short names (long names only in
// longPath), deleted entries and volume labels skipped. Refuses, with a message naming
// the entry, what a DOS diskette cannot hold or what would never end: no FAT boot
// sector, a name that is not 8.3, a name twice in a directory, a path longer than DOS
// allows, more than 4096 entries, a cluster chain that leaves the diskette or loops (a directory
// loop), two entries that share clusters (cross-linked), a file larger than its clusters. As every
// cluster belongs to one entry at most, the files' bytes together never exceed the image.
host::Result<std::vector<Entry>> ReadImage(std::string_view image);

// Copies every file and directory of the image (ReadImage) into `directory` (which must
// exist and be empty), never more bytes than the image holds. Fails with a plain English
// message naming the image when it is no diskette image, or it is broken or foreign.
host::Result<> Extract(const std::string& image, const std::string& directory);

// The long path (Entry::longPath) of a file or folder that Extract copied out of an
// image, by the host path of its copy; "" when it has no long name or is no such copy.
std::string LongPathOf(const std::string& hostPath);

// Writes a new image of `format` with the volume label `label` (at most 11 characters)
// holding the regular files of `directory` in its root, under their names. Replaces
// an existing file. `serial` is the volume serial number, by which DOS notices that
// another diskette was put in (0: mformat chooses one). Fails with a message naming
// what failed.
host::Result<> Write(const std::string& image, const Format& format, const std::string& label,
                     const std::string& directory, std::uint32_t serial = 0);

}  // namespace images
