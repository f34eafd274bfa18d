// Diskette sets on the host: folders and image files, found by their names.
#include "platform/internal/diskette_sets.h"

#include "platform/diskette_set.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/images.h"
#include "platform/internal/host_command.h"

namespace diskette_sets {
namespace {

using host_command::IsDirectory;
using host_command::IsRegularFile;

// "/a/b" -> "/a" and "b".
std::string Parent(const std::string& path) {
  // A path without a slash gives "", which makes FindSet look for no siblings; "/DISK1" gives "/".
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
}
std::string Name(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path comes back.
  return path.substr(path.rfind('/') + 1);
}
std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension, so a file named just ".img" is not taken for an image.
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
}

std::string Lower(std::string text) {
  // Changes the ASCII capitals alone, whatever the locale; other bytes stay as they are.
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// The entry of `directory` named `name` ignoring ASCII case; "" when there is none.
std::string Sibling(const std::string& directory, const std::string& name) {
  for (const std::string& candidate : host_command::ListDirectory(directory)) {
    // Returns the host's own spelling; of two names differing only in case, the first one listed
    // wins.
    if (Lower(candidate) == Lower(name)) return directory + "/" + candidate;
  }
  return {};
}

// "DISK1" -> "DISK" and "" ; "disk1.img" -> "disk" and ".img"; false when the name
// does not end in 1 (before its extension).
bool SplitAtOne(const std::string& name, std::string& stem, std::string& extension) {
  const std::size_t dot = name.rfind('.');
  stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  // "disk1.img" splits into "disk1" and ".img" here. Both outputs are already written when the
  // function returns false.
  extension = name.substr(stem.size());
  if (stem.empty() || stem.back() != '1') return false;
  stem.pop_back();
  // A name that is just "1" leaves an empty stem and counts; its followers are then "2", "3" and
  // so on.
  return stem.empty() || stem.back() < '0' || stem.back() > '9';  // "DISK11" is no first diskette
}

// The members after the first: stem + 2, 3, ... as long as they exist.
std::vector<std::string> Following(const std::string& parent, const std::string& stem,
                                   const std::string& extension, bool directories) {
  std::vector<std::string> members;
  for (int n = 2;; ++n) {
    const std::string path = Sibling(parent, stem + std::to_string(n) + extension);
    // The first gap or entry of the wrong kind ends the set: with disk2.img and disk4.img present,
    // only disk2.img follows.
    if (path.empty() || (directories ? !IsDirectory(path) : !IsRegularFile(path))) break;
    members.push_back(path);
  }
  return members;
}

// Works in two passes: names and a look at the file pick the candidates, then each candidate is
// extracted until isDistribution accepts one. Only the first image is tested; its followers join
// by name alone.
host::Result<std::vector<std::string>> ImageSet(
    const std::string& directory, const std::function<bool(const std::string&)>& isDistribution) {
  std::vector<std::string> firsts;
  for (const std::string& name : host_command::ListDirectory(directory)) {
    std::string stem, extension;
    if (Lower(Extension(name)) == ".img" && SplitAtOne(name, stem, extension) &&
        images::LooksLikeImage(directory + "/" + name)) {
      firsts.push_back(name);
    }
  }
  for (const std::string& name : firsts) {
    host::Result<std::string> first = DirectoryOf(directory + "/" + name);
    // An unreadable candidate fails the whole search, even if a later one would have been
    // accepted.
    if (!first) return host::Fail(first.Error());
    if (!isDistribution(*first)) continue;
    std::vector<std::string> set = {*first};
    std::string stem, extension;
    SplitAtOne(name, stem, extension);
    // The followers are looked up beside the image itself, since each private copy lies in a
    // numbered directory of its own.
    for (const std::string& image : Following(directory, stem, extension, false)) {
      host::Result<std::string> copy = DirectoryOf(image);
      if (!copy) return host::Fail(copy.Error());
      set.push_back(*copy);
    }
    return set;
  }
  // Finding nothing is a success with an empty list, which lets Find go on to the subfolders.
  return std::vector<std::string>{};
}

// The private copy of each image (its real path) and the image file it came from.
std::mutex copiesMutex;
// Guarded by copiesMutex. Remember adds entries and nothing takes them out.
std::map<std::string, std::string> imageOfCopy;

void Remember(const std::string& copy, const std::string& image) {
  // With an error_code these calls report failure as an empty path, and the path as given is then
  // stored instead. Both run before the lock is taken, so it covers only the map.
  std::error_code ignored;
  const std::filesystem::path real = std::filesystem::weakly_canonical(copy, ignored);
  const std::filesystem::path absolute = std::filesystem::absolute(image, ignored);
  const std::lock_guard lock(copiesMutex);
  imageOfCopy[real.empty() ? copy : real.string()] =
      absolute.empty() ? image : absolute.lexically_normal().string();
}

}  // namespace

// One matching name is enough, compared whole and without patterns. Empty `marks` gives false, so
// Find handles that case before calling here.
bool HoldsMark(const std::string& directory, std::span<const std::string_view> marks) {
  for (const std::string& name : host_command::ListDirectory(directory)) {
    for (const std::string_view mark : marks) {
      if (Lower(name) == Lower(std::string(mark))) return true;
    }
  }
  return false;
}

std::string ImageOf(const std::string& hostPath) {
  const std::lock_guard lock(copiesMutex);
  for (const auto& [copy, image] : imageOfCopy) {
    // The added "/" keeps a copy "/t/copy1/a" from claiming "/t/copy1/ab", while "/t/copy1/a/X"
    // still matches. The paths are compared as text; nothing is resolved here.
    if (hostPath == copy || hostPath.starts_with(copy + "/")) return image;
  }
  return {};
}

// A folder is returned unchanged; an image is extracted into a new private directory on every
// call, so asking twice for one image makes two copies.
host::Result<std::string> DirectoryOf(const std::string& path) {
  if (IsDirectory(path)) return path;
  if (!IsRegularFile(path)) return host::Fail(path + ": no such directory or diskette image");
  const std::string& root = host_command::PrivateDirectory();
  if (root.empty()) {
    return host::Fail(path + ": no private temporary directory for the image's files");
  }
  static std::atomic<int> copies = 0;
  // The atomic counter gives concurrent calls different directories and keeps images of the same
  // name apart: "/x/disk1.img" may become copy1/disk1.img and "/y/disk1.img" copy2/disk1.img.
  const std::string copy = root + "/copy" + std::to_string(++copies);
  const std::string named = copy + "/" + Name(path);
  if (!host_command::MakeDirectories(named)) {
    return host::Fail(named + ": cannot create the directory for the image's files");
  }
  if (host::Result<> extracted = images::Extract(path, named); !extracted) {
    // Removes the numbered directory with whatever was extracted so far. Remember comes only after
    // success, so ImageOf never reports a partial copy.
    host_command::RemoveTree(copy);
    return host::Fail(extracted.Error());
  }
  Remember(named, path);
  return named;
}

host::Result<std::vector<std::string>> FindSet(
    const std::string& directory, const std::function<bool(const std::string&)>& isDistribution) {
  // A missing directory is an empty result, not a failure.
  if (directory.empty() || !IsDirectory(directory)) return std::vector<std::string>{};
  if (isDistribution(directory)) {
    std::vector<std::string> set = {directory};
    std::string stem, extension;
    // For "/sets/DISK1" this adds /sets/DISK2, /sets/DISK3 and so on; a folder not ending in 1 is
    // a set of one.
    if (!Parent(directory).empty() && SplitAtOne(Name(directory), stem, extension)) {
      const auto more = Following(Parent(directory), stem, extension, true);
      set.insert(set.end(), more.begin(), more.end());
    }
    return set;
  }
  // Images are considered only when the directory itself is not accepted.
  return ImageSet(directory, isDistribution);
}

}  // namespace diskette_sets

namespace diskette_set {

namespace {

// Turns working directories back into what the user gave: a directory that ImageOf knows is
// reported with its image file, any other one stands for itself.
std::vector<Diskette> Given(const std::vector<std::string>& directories) {
  std::vector<Diskette> set;
  for (const std::string& files : directories) {
    const std::string image = diskette_sets::ImageOf(files);
    set.push_back({files, image.empty() ? files : image, !image.empty()});
  }
  return set;
}

}  // namespace

host::Result<std::vector<Diskette>> Find(const std::string& directory,
                                         std::span<const std::string_view> marks) {
  // Without marks `directory` itself is never the first diskette: that is for a set
  // inside it.
  const auto counts = [&](const std::string& d) {
    // With no marks, a subfolder or an image's copy passes because its path differs from
    // `directory`.
    return marks.empty() ? d != directory : diskette_sets::HoldsMark(d, marks);
  };
  host::Result<std::vector<std::string>> set = diskette_sets::FindSet(directory, counts);
  // The first set found, or the first image that cannot be read, ends the search.
  for (const std::string& name : host_command::ListDirectory(directory)) {
    if (!set || !set->empty()) break;
    std::string stem, extension;
    const std::string path = directory + "/" + name;
    if (diskette_sets::SplitAtOne(name, stem, extension) && host_command::IsDirectory(path)) {
      // Applies the full rule one level down: the folder with its siblings, else the images inside
      // it. Folders below that are not searched.
      set = diskette_sets::FindSet(path, counts);
    }
  }
  if (!set) return host::Fail(set.Error());
  return Given(*set);
}

}  // namespace diskette_set
