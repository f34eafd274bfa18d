// Diskette images: raw FAT12/FAT16 images of the PC's diskette sizes, read and written
// through mtools (mdir, mcopy, mformat), never through a shell and never with the
// user's mtools configuration. A drive whose diskette is an image works on a private
// copy of the image's files (see VOK_DRIVES in runtime.h): the image file itself is
// never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One entry of an image's listing: DOS components from the root, in capitals.
struct Entry {
  std::vector<std::string> components;
  bool directory = false;
};

// Takes mdir's recursive bare listing (`mdir -/ -b -a ::`) line by line and refuses
// what a DOS diskette cannot hold or what would never end: a line of another form, a
// name that is not 8.3, a directory listed before its parent, an entry listed twice
// (a directory loop), a path longer than DOS allows, too many entries.
class ListingReader {
 public:
  // False (with error() set) at the first line refused; later lines are ignored.
  bool Take(std::string_view line);
  const std::vector<Entry>& entries() const { return entries_; }
  const std::string& error() const { return error_; }

 private:
  std::vector<Entry> entries_;
  std::vector<std::string> seen_;  // the entries' paths, sorted
  std::string error_;
};

// A name of one component as DOS stores it (capitals, "NAME.EXT"); "" when it is
// no 8.3 name.
std::string DosName(std::string_view utf8Name);

// Copies every file and directory of the image into `directory` (which must exist and
// be empty). False with a plain English message naming the image when it is no
// diskette image, mtools is missing, or the image is broken or foreign.
bool Extract(const std::string& image, const std::string& directory, std::string& error);

// Writes a new image of `format` with the volume label `label` (at most 11 characters)
// holding the regular files of `directory` in its root, under their names. Replaces
// an existing file. `serial` is the volume serial number, by which DOS notices that
// another diskette was put in (0: mformat chooses one). False with a message naming
// what failed.
bool Write(const std::string& image, const Format& format, const std::string& label,
           const std::string& directory, std::string& error, std::uint32_t serial = 0);

}  // namespace images
