// One line of the installer's configuration file (INSTALL.VFB, update.VFB), taken
// apart as the installer reads it. `install` and `update` read the file with it; the
// distribution tool `vokdist` writes and checks files against it.
//
//   :LABEL                      the next diskette; LABEL is shown in the prompt
//   PATH[/] (SIZE) <CHECKSUM>   a file: PATH relative to the distribution drive and
//                               to the target directory; "/" = continued on the next
//                               diskette; SIZE counts towards the progress display
//                               (decimal comma allowed, not counted for split lines);
//                               CHECKSUM the byte sum of the whole file
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace configuration {

// The parts of a line; the views point into the line.
struct ConfigurationLine {
  bool diskette = false;  // the first character is ":"
  // The FileTable entry: the whole line trimmed (diskette), or the trimmed text
  // before the first "(" with its split mark (file; empty without a "(").
  std::string entry;
  bool hasSize = false;             // a "(" and, after it, a ")"
  std::string_view sizeText;        // between them
  bool countsTowardsTotal = false;  // a size on a line without any "/"
  bool hasChecksum = false;         // a "<" and, after it, a ">"
  std::string_view checksumText;    // between them
};
ConfigurationLine SplitConfigurationLine(std::string_view line);

// The byte sum written in a checksum field, blanks around it ignored, signed or not
// (-2147483648 to 4294967295; 4294967295 is the sum -1); 0 when it is not a decimal
// number of 32 bits.
std::int32_t ChecksumValue(std::string_view text);

}  // namespace configuration
