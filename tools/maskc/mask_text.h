// The text form of a mask file, for editing in a normal editor and reviewing in a
// diff. Lines (a "#" at the start or after a blank begins a comment):
//
//   screen-type 0              the screen-type byte (decimal)
//   keys                       the key table, one line per entry 1..45:
//     7  <PgDn>                  a key sequence in the key-script notation
//     9  -                       an empty entry
//    21  raw 02 1B 20 00 00 00   the entry's six bytes as they stand (unchecked)
//   end
//   mask 1 full                a full-screen mask (records in order from 1)
//   mask 2 window [KIND]       a window mask (kind byte KIND, normally 2)
//   mask 3 raw                 a record given only by its bytes
//   frame-subst 1E             the three attribute bytes of the mask (hex)
//   frame 1F
//   message 4E
//   window 12 5 18 75          window mask: top row, left column, bottom row, right
//                              column, then its picture and attributes
//   picture                    one line per row, the cells between "|" and "|" in
//   |...|                      UTF-8 (code page 437 glyphs; U+2400 for byte 0)
//   attributes                 one line per row, a symbol per cell, defined by
//   legend a=07 b=1F           the legend line; "attributes hex": two hex digits
//   |aabb...|                  per cell
//   bytes 4010 01 02           bytes the loader does not read, from a decimal offset
//   end
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/maskc/mask_file.h"

namespace maskc {

// Reads the text form. False with messages "line N: ..." in `errors`.
bool ParseMaskText(std::string_view text, MaskFile& file, std::vector<std::string>& errors);

// The text form of a mask file; ParseMaskText reads it back to the same file.
std::string WriteMaskText(const MaskFile& file);

}  // namespace maskc
