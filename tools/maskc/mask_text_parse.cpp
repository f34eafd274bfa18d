// Reading the text form of a mask file (see mask_text.h).
#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/pieces.h"
#include "tools/maskc/keys.h"
#include "tools/maskc/mask_text.h"
#include "tools/maskc/utf8.h"

namespace maskc {
namespace {

// The state that the parse functions below pass along by reference. `lines` are views into the
// caller's text, so that text must stay alive until ParseMaskText returns. The per-entry arrays
// exist for checks that can run only after the whole table is known.
struct Parser {
  std::vector<std::string_view> lines;
  // Right after NextLine has read a line, this is also that line's number counted from 1.
  std::size_t next = 0;  // index of the next line to read
  std::vector<std::string>* errors = nullptr;
  MaskFile* file = nullptr;
  std::array<bool, kKeyEntries + 1> keyGiven{};
  std::array<bool, kKeyEntries + 1> keyChecked{};  // written as keys, not as raw bytes
  std::array<std::size_t, kKeyEntries + 1> keyLine{};
  // ParseBytes adds to this list exactly when it adds a run to a record, and CheckExtra relies on
  // the two staying in step.
  std::vector<std::size_t> extraLines;  // line of each `bytes` run, per record in order
};

void Error(Parser& p, std::size_t line, const std::string& message) {
  p.errors->push_back("line " + std::to_string(line) + ": " + message);
}

// A directive line without its comment.
std::string_view Content(std::string_view line) {
  line = pieces::Trim(line);
  if (!line.empty() && line.front() == '#') return {};
  // A "#" inside a word is kept, so `7 a#b # note` becomes `7 a#b`. The scan starts at 1 because a
  // leading "#" was handled above.
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '#' && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return pieces::Trim(line.substr(0, i));
    }
  }
  return line;
}

// The words are views into the line and are not copied. Callers read words[0] without a check,
// which relies on NextLine handing out lines that are not blank.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < s.size()) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t') ++pos;
    if (pos > start) words.push_back(s.substr(start, pos - start));
  }
  return words;
}

std::optional<int> Number(std::string_view s, int base = 10) {
  int value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The whole word must be consumed: "12x" gives nothing, and so does a value too large for int. A
  // minus sign is accepted, so "-1" gives -1 and callers have to check the range themselves.
  if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint8_t> HexByte(std::string_view s) {
  if (s.size() != 2) return std::nullopt;
  const auto value = Number(s, 16);
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// The next line that is not blank or a comment; false at the end of the text.
bool NextLine(Parser& p, std::string_view& content, std::size_t& number) {
  while (p.next < p.lines.size()) {
    const std::string_view line = p.lines[p.next++];
    // `next` has already moved on, so the line at index 0 gets number 1.
    number = p.next;
    // Rows that begin with "|" skip the comment removal, since a "#" after a blank is an ordinary
    // cell there.
    content = pieces::Trim(line).starts_with('|') ? pieces::Trim(line) : Content(line);
    if (!content.empty()) return true;
  }
  return false;
}

void ParseBytes(Parser& p, const std::vector<std::string_view>& words, std::size_t line,
                std::vector<ExtraBytes>& extra) {
  // Three words are the minimum, so a run holds at least one byte.
  const auto offset = words.size() >= 3 ? Number(words[1]) : std::nullopt;
  ExtraBytes run;
  bool ok = offset && *offset >= 0;
  for (std::size_t i = 2; ok && i < words.size(); ++i) {
    const auto b = HexByte(words[i]);
    ok = b.has_value();
    if (ok) run.bytes.push_back(*b);
  }
  // `!ok` must be tested first, because `offset` may be empty. A run may end exactly at the
  // record's end: `bytes 4094 01 02` reaches 4096 and fits, while the same two bytes at 4095 are
  // refused.
  if (!ok || static_cast<std::size_t>(*offset) + run.bytes.size() > kRecordBytes) {
    Error(p, line, "expected \"bytes OFFSET HH ...\" inside the record's 4096 bytes");
    return;
  }
  run.offset = static_cast<std::size_t>(*offset);
  extra.push_back(run);
  p.extraLines.push_back(line);
}

// An error here does not stop the table. ParseKeys goes on with the next line, so one pass can
// report several bad entries.
void ParseKeyLine(Parser& p, const std::vector<std::string_view>& words, std::size_t line) {
  const auto i = Number(words[0]);
  if (!i || *i < 1 || *i > kKeyEntries || words.size() < 2) {
    Error(p, line, "expected an entry number 1..45 and its keys, \"-\" or \"raw\" and 6 bytes");
    return;
  }
  // After this message the line is still parsed, so mistakes in the second version are reported as
  // well.
  if (p.keyGiven[*i]) Error(p, line, "entry " + std::to_string(*i) + " is given twice");
  p.keyGiven[*i] = true;
  p.keyLine[*i] = line;
  KeySlot& slot = p.file->keys[*i];
  // A raw entry leaves `keyChecked` false, so CheckKeys passes over it and it may hold bytes that
  // the editor never matches.
  if (words[1] == "raw") {
    std::string hex;
    // Joining the words with single blanks makes the spacing used in the source irrelevant to
    // ParseSlotHex.
    for (std::size_t w = 2; w < words.size(); ++w) hex += std::string(words[w]) + " ";
    if (!ParseSlotHex(pieces::Trim(hex), slot)) Error(p, line, "\"raw\" takes 6 hex bytes");
  } else if (words.size() != 2) {
    Error(p, line, "one key sequence per entry, written without blanks");
  } else if (words[1] == "-") {
    slot.fill(0);
  } else if (const host::Result<KeySlot> keys = ParseKeySequence(words[1])) {
    slot = *keys;
    p.keyChecked[*i] = true;
  } else {
    Error(p, line, keys.Error());
  }
}

// Without an "end", the lines that follow are read as entries until some later "end", for instance
// that of a mask. If there is none, the message points to the "keys" line, where the table began.
void ParseKeys(Parser& p, std::size_t keysLine) {
  std::string_view content;
  std::size_t line = 0;
  while (NextLine(p, content, line)) {
    const auto words = Words(content);
    if (words[0] == "end") return;
    ParseKeyLine(p, words, line);
  }
  Error(p, keysLine, "the key table has no \"end\"");
}

// This has to wait until the table is complete, because whether an entry can be recognised depends
// on the other entries too, including ones written further down.
void CheckKeys(Parser& p) {
  for (int i = 1; i <= kKeyEntries; ++i) {
    if (!p.keyChecked[i]) continue;
    const std::string problem = KeyEntryProblem(p.file->keys, i);
    if (!problem.empty()) {
      Error(p, p.keyLine[i], "entry " + std::to_string(i) + " is never recognised: " + problem);
    }
  }
}

// The kind decides how much text one cell takes: one UTF-8 character in a picture, one symbol in a
// legend map, two digits in a hex map. A hex row of 80 cells is therefore 160 digits long.
enum class RowKind { kPicture, kLegendMap, kHexMap };

// The byte of one cell of a row at `pos`, advancing `pos`.
bool CellByte(Parser& p, std::string_view row, std::size_t& pos, RowKind kind,
              const std::array<int, 256>& legend, std::size_t line, int column,
              std::uint8_t& byte) {
  const std::string where = "column " + std::to_string(column + 1) + ": ";
  if (kind == RowKind::kPicture) {
    char32_t codePoint = 0;
    if (NextCodePoint(row, pos, codePoint) && CharacterByte(codePoint, byte)) return true;
    Error(p, line, where + "no code page 437 character");
    return false;
  }
  if (kind == RowKind::kHexMap) {
    // With an odd number of digits the last cell has one left. The size test turns that into an
    // error instead of a short read.
    const auto b = pos + 2 <= row.size() ? HexByte(row.substr(pos, 2)) : std::nullopt;
    pos += 2;
    if (b) byte = *b;
    if (!b) Error(p, line, where + "expected two hex digits");
    return b.has_value();
  }
  const char symbol = row[pos++];
  // The cast keeps the index in 0..255 where char is signed. A legend value of -1 means undefined,
  // which leaves 00 free as a real attribute.
  const int value = legend[static_cast<std::uint8_t>(symbol)];
  if (value >= 0) byte = static_cast<std::uint8_t>(value);
  if (value < 0)
    Error(p, line, where + "symbol \"" + std::string(1, symbol) + "\" is not in the legend");
  return value >= 0;
}

// `height` rows of `width` cells between "|" and "|": picture rows fill the
// character bytes of `cells`, attribute rows the attribute bytes.
bool ParseRows(Parser& p, int width, int height, std::vector<std::uint8_t>& cells, RowKind kind,
               const std::array<int, 256>& legend) {
  const std::size_t byteIndex = kind == RowKind::kPicture ? 0 : 1;
  // The picture pass creates the cells with zero attributes. The attribute pass asks for the same
  // size, so the characters already stored stay in place.
  cells.resize(2 * static_cast<std::size_t>(width * height), 0);
  for (int row = 0; row < height; ++row) {
    std::string_view content;
    std::size_t line = 0;
    // The length test matters for a lone "|", which would count as both first and last character
    // and make the substr length below wrap around.
    if (!NextLine(p, content, line) || content.size() < 2 || content.front() != '|' ||
        content.back() != '|') {
      Error(p, line,
            "expected row " + std::to_string(row + 1) + " of " + std::to_string(height) +
                " between \"|\" and \"|\"");
      return false;
    }
    // Just the outer bars are removed, so a "|" between them is a cell like the others.
    const std::string_view cellsText = content.substr(1, content.size() - 2);
    std::size_t pos = 0;
    int column = 0;
    while (pos < cellsText.size()) {
      std::uint8_t byte = 0;
      if (!CellByte(p, cellsText, pos, kind, legend, line, column, byte)) return false;
      // Cells past the width are still read, so that the message below can give the true count,
      // but they must not be stored. In an 80-column mask, the attribute of row 1, column 2 (from
      // 0) goes to 2 * (80 + 2) + 1 = 165.
      if (column < width)
        cells[2 * static_cast<std::size_t>(row * width + column) + byteIndex] = byte;
      ++column;
    }
    if (column != width) {
      Error(p, line,
            "row has " + std::to_string(column) + " cells, expected " + std::to_string(width));
      return false;
    }
  }
  return true;
}

bool ParseLegend(Parser& p, std::array<int, 256>& legend) {
  // Each attribute map starts with an empty legend, so symbols do not carry over from one window
  // to the next.
  legend.fill(-1);
  std::string_view content;
  std::size_t line = 0;
  if (!NextLine(p, content, line) || Words(content)[0] != "legend") {
    Error(p, line, "expected \"legend\" with symbol=HH pairs");
    return false;
  }
  for (std::string_view word : Words(content.substr(6))) {
    const auto value = word.size() == 4 && word[1] == '=' ? HexByte(word.substr(2)) : std::nullopt;
    const auto symbol = static_cast<std::uint8_t>(word[0]);
    // Symbols are the printable ASCII characters 33 to 126 except "|".
    if (!value || symbol <= ' ' || symbol >= 127 || word[0] == '|') {
      Error(p, line, "\"" + std::string(word) + "\" is no symbol=HH pair");
      return false;
    }
    if (legend[symbol] >= 0) {
      Error(p, line, "symbol \"" + std::string(1, word[0]) + "\" is defined twice");
      return false;
    }
    legend[symbol] = *value;
  }
  return true;
}

// "picture", its rows, "attributes" [hex], [legend], its rows.
bool ParseCells(Parser& p, int width, int height, std::vector<std::uint8_t>& cells) {
  std::string_view content;
  std::size_t line = 0;
  if (!NextLine(p, content, line) || content != "picture") {
    Error(p, line, "expected \"picture\"");
    return false;
  }
  // ParseRows wants a legend for each kind of row but looks into it just for a legend map. For the
  // picture and for hex attributes it stays unused.
  std::array<int, 256> legend{};
  legend.fill(-1);
  if (!ParseRows(p, width, height, cells, RowKind::kPicture, legend)) return false;
  if (!NextLine(p, content, line) || (content != "attributes" && content != "attributes hex")) {
    Error(p, line, "expected \"attributes\" or \"attributes hex\"");
    return false;
  }
  const bool hex = content == "attributes hex";
  if (!hex && !ParseLegend(p, legend)) return false;
  return ParseRows(p, width, height, cells, hex ? RowKind::kHexMap : RowKind::kLegendMap, legend);
}

bool ParseWindow(Parser& p, const std::vector<std::string_view>& words, std::size_t line,
                 Mask& mask) {
  Window window;
  std::optional<int> v[4];
  for (int i = 0; i < 4; ++i) v[i] = words.size() == 5 ? Number(words[i + 1]) : std::nullopt;
  // The empty checks come first because the rest dereferences. The edges are inclusive: `window 12
  // 5 18 75` is 71 columns by 7 rows.
  if (!v[0] || !v[1] || !v[2] || !v[3] || *v[0] < 1 || *v[0] > *v[2] || *v[2] > kScreenRows ||
      *v[1] < 1 || *v[1] > *v[3] || *v[3] > kScreenColumns) {
    Error(p, line,
          "expected \"window TOP LEFT BOTTOM RIGHT\" on the screen (rows 1..25, "
          "columns 1..80)");
    return false;
  }
  window.top = *v[0], window.left = *v[1], window.bottom = *v[2], window.right = *v[3];
  if (mask.windows.size() == kMaxWindows) {
    Error(p, line, "a window mask holds at most 23 windows");
    return false;
  }
  // The cells of all windows share one area of the record, so the new window is added to those
  // already read. The example of 71 by 7 takes 994 bytes. Checking before ParseCells puts the
  // message on the "window" line.
  std::size_t bytes = mask_layout::kWindowCellsOffset +
                      2 * static_cast<std::size_t>(window.Width() * window.Height());
  for (const Window& w : mask.windows) bytes += w.cells.size();
  if (bytes > mask_layout::kWindowRectOffset) {
    Error(p, line,
          "the cells of the windows take more than the " +
              std::to_string(mask_layout::kWindowRectOffset - mask_layout::kWindowCellsOffset) +
              " bytes a record holds for them");
    return false;
  }
  if (!ParseCells(p, window.Width(), window.Height(), window.cells)) return false;
  // The window joins the mask once its cells are complete, so the sizes summed above are those of
  // finished windows.
  mask.windows.push_back(window);
  return true;
}

bool ParseAttrByte(Parser& p, const std::vector<std::string_view>& words, std::size_t line,
                   std::uint8_t& value) {
  const auto b = words.size() == 2 ? HexByte(words[1]) : std::nullopt;
  if (!b) Error(p, line, "\"" + std::string(words[0]) + "\" takes one hex byte (00 = keep)");
  if (b) value = *b;
  return b.has_value();
}

bool ParseMaskHeader(Parser& p, const std::vector<std::string_view>& words, std::size_t line,
                     Mask& mask) {
  const auto number = words.size() >= 3 ? Number(words[1]) : std::nullopt;
  // ParseMask has already added this mask, so the size of the list is the number the header must
  // show: 1 for the first mask.
  if (!number || *number != static_cast<int>(p.file->masks.size())) {
    Error(p, line,
          "expected \"mask " + std::to_string(p.file->masks.size()) +
              " full|window|raw\": masks are numbered in order from 1");
    return false;
  }
  const std::string_view kind = words[2];
  // A header without a fourth word gets kind byte 2. The value 1 is refused for a window mask
  // because it marks a full-screen one.
  std::optional<int> kindByte = 2;
  if (words.size() == 4) kindByte = Number(words[3]);
  if (kind == "window" && words.size() <= 4 && kindByte && *kindByte >= 0 && *kindByte <= 255 &&
      *kindByte != 1) {
    mask.kind = MaskKind::kWindow;
    mask.kindByte = static_cast<std::uint8_t>(*kindByte);
    return true;
  }
  if ((kind == "full" || kind == "raw") && words.size() == 3) {
    mask.kind = kind == "full" ? MaskKind::kFullScreen : MaskKind::kRaw;
    return true;
  }
  Error(p, line, "expected \"full\", \"raw\" or \"window\" with a kind byte other than 1");
  return false;
}

// One directive inside a mask; false ends the mask (its "end" or an error).
bool ParseMaskLine(Parser& p, const std::vector<std::string_view>& words, std::size_t line,
                   Mask& mask, bool& done) {
  const std::string_view w = words[0];
  const bool raw = mask.kind == MaskKind::kRaw;
  // "end" returns true and is signalled through `done`. False stands for an error, on which
  // ParseMask leaves without its closing checks.
  if (w == "end") {
    done = true;
    return true;
  }
  if (w == "bytes") {
    // A bad run is reported but does not end the mask, unlike the directives below.
    ParseBytes(p, words, line, mask.extra);
    return true;
  }
  if (!raw && w == "frame-subst") return ParseAttrByte(p, words, line, mask.frameSubstAttr);
  if (!raw && w == "frame") return ParseAttrByte(p, words, line, mask.frameAttr);
  if (!raw && w == "message") return ParseAttrByte(p, words, line, mask.messageAttr);
  // `cells` is empty until the first picture is read, so a second "picture" falls through to the
  // error.
  if (mask.kind == MaskKind::kFullScreen && w == "picture" && mask.cells.empty()) {
    --p.next;  // ParseCells reads the "picture" line itself
    return ParseCells(p, kScreenColumns, kScreenRows, mask.cells);
  }
  if (mask.kind == MaskKind::kWindow && w == "window") return ParseWindow(p, words, line, mask);
  Error(p, line, "\"" + std::string(w) + "\" does not belong here");
  return false;
}

void ParseMask(Parser& p, const std::vector<std::string_view>& header, std::size_t headerLine) {
  // The mask stays in the list even when its header or content is refused, so the number expected
  // from the next mask is still right. `mask` remains a valid reference because nothing else is
  // added while this function runs.
  p.file->masks.emplace_back();
  Mask& mask = p.file->masks.back();
  if (!ParseMaskHeader(p, header, headerLine, mask)) return;
  std::string_view content;
  std::size_t line = headerLine;
  bool done = false;
  while (!done && NextLine(p, content, line)) {
    // After an error the rest of the mask's lines go to ParseTopLine, so one mistake can bring
    // further messages.
    if (!ParseMaskLine(p, Words(content), line, mask, done)) return;
  }
  if (!done)
    Error(p, headerLine, "mask " + std::to_string(p.file->masks.size()) + " has no \"end\"");
  if (mask.kind == MaskKind::kFullScreen && mask.cells.empty()) {
    Error(p, headerLine, "a full-screen mask needs its picture and attributes");
  }
  if (mask.kind == MaskKind::kWindow && mask.windows.empty()) {
    Error(p, headerLine, "a window mask needs at least one window");
  }
}

void ParseTopLine(Parser& p, const std::vector<std::string_view>& words, std::size_t line,
                  bool& keysSeen) {
  const std::string_view w = words[0];
  if (w == "screen-type") {
    const auto t = words.size() == 2 ? Number(words[1]) : std::nullopt;
    if (!t || *t < 0 || *t > 255) Error(p, line, "\"screen-type\" takes a number 0..255");
    if (t) p.file->screenType = static_cast<std::uint8_t>(*t);
  } else if (w == "keys" && words.size() == 1 && !keysSeen) {
    keysSeen = true;
    ParseKeys(p, line);
  } else if (w == "bytes" && p.file->masks.empty()) {
    ParseBytes(p, words, line, p.file->extra);
  } else if (w == "mask") {
    ParseMask(p, words, line);
  } else {
    Error(p, line, "\"" + std::string(w) + "\" does not belong here");
  }
}

// `bytes` may fill only what the record's content leaves unused.
void CheckExtra(Parser& p) {
  // `run` counts on across all records, settings first and then the masks in order, and so finds
  // the source line of each run.
  std::size_t run = 0;
  for (std::size_t r = 0; r <= p.file->masks.size(); ++r) {
    const std::vector<bool> used = UsedBytes(*p.file, r);
    const auto& extra = r == 0 ? p.file->extra : p.file->masks[r - 1].extra;
    for (const ExtraBytes& bytes : extra) {
      for (std::size_t i = 0; i < bytes.bytes.size(); ++i) {
        // ParseBytes has kept offset plus length within 4096, which bounds this index. The break
        // limits the output to one message per run.
        if (used[bytes.offset + i]) {
          Error(p, p.extraLines[run],
                "offset " + std::to_string(bytes.offset + i) + " belongs to the record's content");
          break;
        }
      }
      ++run;
    }
  }
}

}  // namespace

bool ParseMaskText(std::string_view text, MaskFile& file, std::vector<std::string>& errors) {
  file = MaskFile{};
  Parser p;
  p.errors = &errors;
  p.file = &file;
  // The caller's list may already hold messages, so success is judged by whether it has grown. On
  // failure `file` keeps whatever was read so far.
  const std::size_t before = errors.size();
  p.lines = pieces::Split(text, '\n');
  std::string_view content;
  std::size_t line = 0;
  bool keysSeen = false;
  while (NextLine(p, content, line)) ParseTopLine(p, Words(content), line, keysSeen);
  // Both checks need a source that was read without errors: UsedBytes works from the finished
  // masks, and the lists they index must be complete. A key problem also holds back the check of
  // the extra bytes.
  if (errors.size() == before) CheckKeys(p);
  if (errors.size() == before) CheckExtra(p);
  return errors.size() == before;
}

}  // namespace maskc
