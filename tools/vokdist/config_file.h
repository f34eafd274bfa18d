// The installer's configuration file (INSTALL.VFB, update.VFB on an update set): one
// line per entry, CR LF-terminated, at most 50 lines.
//
//   : 2                            the next diskette; the text after ":" follows
//                                  "Legen Sie bitte die Diskette" in the prompt
//   VOKFB.EXE     (  123456) <7890123>
//                                  a file: its name, its size in bytes and its byte
//                                  sum (the 32-bit signed sum of its bytes)
//   VOKFB.HLP/    (   60000) <12345>
//                                  the first part of a file that continues with the
//                                  next file line (on the next diskette); that line
//                                  gives the size and byte sum of the whole file
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vokdist {

inline constexpr std::size_t kMaxLines = 50;
inline constexpr std::size_t kMaxLineLength = 255;

// A line as the installer takes it apart.
struct ConfigLine {
  bool diskette = false;  // first character ":"
  std::string label;      // diskette: the text after ":" (line trimmed first)
  std::string path;       // file: the name before "(", trimmed, without the split mark
  bool split = false;     // file: the name ended with "/"
  bool hasSize = false;   // a number between "(" and ")"
  double size = 0;
  std::string sizeText;      // that field as written, trimmed
  bool hasChecksum = false;  // a number between "<" and ">"
  std::int32_t checksum = 0;
};

ConfigLine ParseConfigLine(std::string_view line);

// The lines of a configuration file as the installer reads them: CR, LF or CR LF end
// a line; each line is cut at 255 characters (`overlong` gets the 1-based numbers of
// the lines that were longer).
std::vector<std::string> SplitLines(std::string_view text, std::vector<std::size_t>& overlong);

std::string FileLine(std::string_view name, bool split, std::uint64_t size, std::int32_t sum);
std::string DisketteLine(int diskette);

// The 32-bit signed sum of the bytes, each counted 0..255, as the installer adds them.
std::int32_t ByteSum(std::span<const std::uint8_t> bytes, std::int32_t start = 0);

// Why the installer could not copy a file of this name from the diskette into the
// target directory, or "" for a good name: a drive, a path, "..", a name that is not
// 8.3, or characters that the configuration line or DOS do not allow.
std::string NameProblem(std::string_view name);

// The DOS name of a host file name: capitals, and a point at the end when it has no
// extension ("vertrieb" gives "VERTRIEB."). Empty when it holds non-ASCII bytes.
std::string DosName(std::string_view hostName);
// The host name of a DOS name: without the final point of a name without extension.
std::string HostName(std::string_view dosName);

}  // namespace vokdist
