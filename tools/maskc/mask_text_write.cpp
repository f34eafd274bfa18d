// Writing a mask file in its text form (see mask_text.h).
#include <algorithm>
#include <cstdio>
#include <set>

#include "tools/maskc/keys.h"
#include "tools/maskc/mask_text.h"
#include "tools/maskc/utf8.h"

namespace maskc {
namespace {

// Builds the text form of a decoded mask file in one string that the helpers append to in order:
// screen type, file-level extra bytes, the key table, then each mask. WriteMask picks the layout
// by kind and splits a cell array, which alternates character and attribute bytes, into a picture
// block and an attribute block with one line between bars per screen row. No error is returned; a
// key entry with a problem is written with that problem in its comment.
constexpr std::string_view kSymbols =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kBytesPerLine = 16;

std::string Hex(std::uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

std::string Padded(std::string text, std::size_t width) {
  // Width in characters: UTF-8 continuation bytes take no column.
  const auto columns = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  // At least one blank, so that a long entry stays apart from what follows it.
  text.append(columns < width ? width - columns : 1, ' ');
  return text;
}

// Splits a run into lines of at most 16 bytes, each with its own offset: 20 bytes at offset 100
// become "bytes 100" with 16 values and "bytes 116" with 4. An empty run writes no line.
void WriteExtra(const std::vector<ExtraBytes>& extra, std::string& out) {
  for (const ExtraBytes& run : extra) {
    for (std::size_t at = 0; at < run.bytes.size(); at += kBytesPerLine) {
      out += "bytes " + std::to_string(run.offset + at);
      for (std::size_t i = at; i < run.bytes.size() && i < at + kBytesPerLine; ++i) {
        out += " " + Hex(run.bytes[i]);
      }
      out += "\n";
    }
  }
}

void WriteKeyLine(const KeyTable& keys, int i, std::string& out) {
  const KeySlot& slot = keys[i];
  const std::string problem = KeyEntryProblem(keys, i);
  std::string entry = KeySequenceText(slot);
  // A slot of zeros only is shown as "-". Otherwise the key sequence text is used if there is one
  // and the entry has no problem; else the slot is written as hex.
  if (std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; })) {
    entry = "-";
  } else if (entry.empty() || !problem.empty()) {
    entry = SlotHex(slot);
  }
  char number[8];
  std::snprintf(number, sizeof number, "%3d  ", i);
  std::string comment = KeyCodeMeaning(i);
  if (!problem.empty()) comment += " (never recognised: " + problem + ")";
  out += number + Padded(entry, 26) + "# " + comment + "\n";
}

void WritePicture(const std::vector<std::uint8_t>& cells, int width, std::string& out) {
  out += "picture\n";
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  // Only whole rows are written; a tail shorter than 2 * width bytes is left out.
  for (std::size_t row = 0; row + rowBytes <= cells.size(); row += rowBytes) {
    out += "|";
    for (std::size_t i = row; i < row + rowBytes; i += 2) out += CharacterText(cells[i]);
    out += "|\n";
  }
}

void WriteAttributes(const std::vector<std::uint8_t>& cells, int width, std::string& out) {
  std::set<std::uint8_t> distinct;
  for (std::size_t i = 1; i < cells.size(); i += 2) distinct.insert(cells[i]);
  // Each distinct attribute needs its own symbol, so the legend form holds up to 62 of them; from
  // 63 on, each cell takes two hex digits instead.
  const bool hex = distinct.size() > kSymbols.size();
  std::array<char, 256> symbol{};
  if (hex) {
    out += "attributes hex\n";
  } else {
    out += "attributes\nlegend";
    std::size_t next = 0;
    // The set iterates in ascending order, so the symbols depend only on which attributes occur:
    // 70, 07 and 1F give "a=07 b=1F c=70".
    for (std::uint8_t a : distinct) {
      symbol[a] = kSymbols[next++];
      out += std::string(" ") + symbol[a] + "=" + Hex(a);
    }
    out += "\n";
  }
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  for (std::size_t row = 0; row + rowBytes <= cells.size(); row += rowBytes) {
    out += "|";
    for (std::size_t i = row + 1; i < row + rowBytes; i += 2) {
      out += hex ? Hex(cells[i]) : std::string(1, symbol[cells[i]]);
    }
    out += "|\n";
  }
}

void WriteMask(const Mask& mask, std::size_t number, std::string& out) {
  out += "\nmask " + std::to_string(number);
  // A raw mask has only its extra bytes written, without attributes, pictures or windows.
  if (mask.kind == MaskKind::kRaw) {
    out += " raw\n";
    WriteExtra(mask.extra, out);
    out += "end\n";
    return;
  }
  if (mask.kind == MaskKind::kFullScreen) {
    out += " full\n";
  } else {
    // Kind byte 2 is the plain form; another value is spelled out so that the text keeps it: 3
    // gives "window 3".
    out += mask.kindByte == 2 ? " window\n" : " window " + std::to_string(mask.kindByte) + "\n";
  }
  out += "frame-subst " + Hex(mask.frameSubstAttr) + "\n";
  out += "frame " + Hex(mask.frameAttr) + "\n";
  out += "message " + Hex(mask.messageAttr) + "\n";
  if (mask.kind == MaskKind::kFullScreen) {
    WritePicture(mask.cells, kScreenColumns, out);
    WriteAttributes(mask.cells, kScreenColumns, out);
  }
  for (const Window& window : mask.windows) {
    out += "window " + std::to_string(window.top) + " " + std::to_string(window.left) + " " +
           std::to_string(window.bottom) + " " + std::to_string(window.right) + "\n";
    WritePicture(window.cells, window.Width(), out);
    WriteAttributes(window.cells, window.Width(), out);
  }
  WriteExtra(mask.extra, out);
  out += "end\n";
}

}  // namespace

std::string WriteMaskText(const MaskFile& file) {
  std::string out =
      "# Mask file in text form: \"maskc compile\" makes the mask file of it, \"maskc show\"\n"
      "# gives it back. Screen type: 0-1 colour, 2-3 grey with waiting for retrace,\n"
      "# 4-5 reverse video with waiting for retrace, 6-7 reverse video.\n";
  out += "screen-type " + std::to_string(file.screenType) + "\n";
  WriteExtra(file.extra, out);
  out += "\nkeys\n";
  for (int i = 1; i <= kKeyEntries; ++i) WriteKeyLine(file.keys, i, out);
  out += "end\n";
  for (std::size_t m = 0; m < file.masks.size(); ++m) WriteMask(file.masks[m], m + 1, out);
  return out;
}

}  // namespace maskc
