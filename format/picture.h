// Numbers and dates through a picture mask in the German style: "," is the decimal
// comma, "." the thousands separator, ":" and "/" separators with zero-filled
// neighbours, "*" a fill character, a final "Z" blanks a zero value, and the masks
// "##.##.##" and "ZZ.ZZ.ZZ" show a YYMMDD date as DD.MM.YY. Every other mask
// character holds the place of a digit, blank or sign.
#pragma once

#include <string>
#include <string_view>

namespace format {

// The value written through the mask: as long as the mask (masks of up to 30
// characters); digits that do not fit on the left are dropped. Never fails.
std::string FormatPicture(double value, std::string_view mask);

}  // namespace format
