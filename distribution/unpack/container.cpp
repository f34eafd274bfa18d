// Packed-file container
//   offset  width  field
//        0      4  magic "VOKZ"
//        4      1  format version, 1
//        5      1  name length n, 1..12
//        6     12  the original's DOS name (n characters, the rest zero bytes)
//       18      4  size of the original in bytes, little-endian
//       22      4  CRC-32 of the original (the zlib / IEEE 802.3 polynomial),
//                  little-endian
//       26      -  the original as one zlib stream (RFC 1950), nothing after it
#include "distribution/unpack/container.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "platform/little_endian.h"

namespace container {
namespace {

// Pack and Unpack mirror each other over the fixed offsets below. Pack checks name and size,
// compresses into the space behind a reserved header, then fills the header in. Unpack tests the
// header fields before it inflates anything, and compares the CRC last, over the inflated bytes.
// Both apply IsPlainDosName and kMaxOriginalSize, so a name or size that Pack accepts is not
// refused on reading. No state is kept between calls.
constexpr std::string_view kMagic = "VOKZ";
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kVersionOffset = 4, kNameLengthOffset = 5, kNameOffset = 6, kNameWidth = 12,
                      kSizeOffset = 18, kCrcOffset = 22, kHeaderSize = 26;

using little_endian::GetLong;
using little_endian::PutLong;

std::uint32_t Crc(std::span<const std::uint8_t> data) {
  // This call yields zlib's starting value, 0, which is also the checksum of an empty file.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; the size limit keeps every file far below it.
  return static_cast<std::uint32_t>(crc32(crc, data.data(), static_cast<uInt>(data.size())));
}

bool IsNameCharacter(char c) {
  // Lower case fails here, so callers must convert a name to capitals first. The point is not in
  // the set either, which is how a second point in a name gets refused.
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'()-@^_{}~").find(c) != std::string_view::npos;
}

bool IsDeviceName(std::string_view base) {
  constexpr std::array<std::string_view, 12> kDevices = {
      "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  // Only a whole match counts: "COM1" is a device, "COM10" is not.
  return std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end();
}

// Inflates the stream, which must come to exactly `size` bytes.
host::Result<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> stream,
                                                std::uint32_t size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return host::Fail("zlib nicht bereit");
  // The cast is needed because zlib's next_in is not const by default; inflate only reads the
  // input.
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> chunk{};
  int result = Z_OK;
  bool tooLong = false;
  // A truncated stream cannot loop forever: once the input is used up and no progress is possible,
  // inflate returns Z_BUF_ERROR, which ends the loop.
  while (result == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = chunk.size() - z.avail_out;
    // Testing before appending keeps `out` from ever exceeding `size`. With size 20000, the first
    // full chunk brings 16384 bytes; a second full one would make 32768, so it is dropped and the
    // loop stops.
    if (out.size() + produced > size) {
      tooLong = true;
      break;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
  }
  const bool wholeStream = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (tooLong) return host::Fail("Länge stimmt nicht");
  if (!wholeStream) {
    return host::Fail(result == Z_STREAM_END ? "Daten hinter dem Ende der Datei"
                                             : "gepackte Daten beschädigt oder unvollständig");
  }
  // Only a stream that ended too early gets here, as longer ones were caught in the loop.
  if (out.size() != size) return host::Fail("Länge stimmt nicht");
  return out;
}

}  // namespace

bool IsPlainDosName(std::string_view name) {
  // The split is at the first point: "A.B.C" gives base "A" and extension "B.C", which then fails
  // on its point.
  const std::size_t point = name.find('.');
  const std::string_view base = name.substr(0, point);
  const std::string_view ext =
      point == std::string_view::npos ? std::string_view() : name.substr(point + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (point != std::string_view::npos && ext.empty()) return false;
  if (!std::all_of(base.begin(), base.end(), IsNameCharacter) ||
      !std::all_of(ext.begin(), ext.end(), IsNameCharacter)) {
    return false;
  }
  if (!ext.empty() && ext.back() == '_') return false;
  // The extension plays no part, so "NUL.TXT" is refused like "NUL".
  return !IsDeviceName(base);
}

std::string PackedName(std::string_view dosName) {
  std::string name(dosName);
  const std::size_t point = name.find('.');
  if (point == std::string::npos) return name + "._";
  // "VOKFB.EXE" has 9 characters with the point at index 5, and 9 - 5 - 1 = 3. Different originals
  // can share a packed name: "A.EXE", "A.EXT" and "A.EX" all give "A.EX_".
  if (name.size() - point - 1 == 3) {
    name.back() = '_';
    return name;
  }
  return name + "_";
}

host::Result<std::vector<std::uint8_t>> Pack(const Entry& entry) {
  if (!IsPlainDosName(entry.name)) {
    return host::Fail("\"" + entry.name + "\" is not a plain DOS 8.3 name in capitals");
  }
  if (entry.data.size() > kMaxOriginalSize) {
    return host::Fail(entry.name + " is larger than " + std::to_string(kMaxOriginalSize) +
                      " bytes");
  }
  // compressBound is the worst case; compress2 replaces streamSize with the real length, to which
  // the buffer is cut afterwards.
  uLongf streamSize = compressBound(static_cast<uLong>(entry.data.size()));
  // The zero fill also supplies the padding behind the name, which Unpack insists on.
  std::vector<std::uint8_t> packed(kHeaderSize + streamSize, 0);
  if (compress2(packed.data() + kHeaderSize, &streamSize, entry.data.data(),
                static_cast<uLong>(entry.data.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return host::Fail("zlib could not compress " + entry.name);
  }
  packed.resize(kHeaderSize + streamSize);
  std::copy(kMagic.begin(), kMagic.end(), packed.begin());
  packed[kVersionOffset] = kVersion;
  packed[kNameLengthOffset] = static_cast<std::uint8_t>(entry.name.size());
  std::copy(entry.name.begin(), entry.name.end(),
            packed.begin() + static_cast<std::ptrdiff_t>(kNameOffset));
  PutLong(packed, kSizeOffset, static_cast<std::uint32_t>(entry.data.size()));
  PutLong(packed, kCrcOffset, Crc(entry.data));
  return packed;
}

bool LooksPacked(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

host::Result<Entry> Unpack(std::span<const std::uint8_t> packed) {
  if (packed.size() < kHeaderSize || !LooksPacked(packed)) {
    return host::Fail("keine gepackte Datei");
  }
  if (packed.size() > kHeaderSize + compressBound(kMaxOriginalSize)) {
    return host::Fail("Datei zu groß");
  }
  if (packed[kVersionOffset] != kVersion) {
    return host::Fail("unbekannte Version " + std::to_string(packed[kVersionOffset]));
  }
  const std::size_t nameLength = packed[kNameLengthOffset];
  // The length byte may be as high as 255, so it is clamped to stay inside the field; the
  // unclamped value is judged just below.
  const auto nameBytes = packed.subspan(kNameOffset, std::min(nameLength, kNameWidth));
  Entry entry;
  entry.name.assign(nameBytes.begin(), nameBytes.end());
  if (nameLength > kNameWidth || !IsPlainDosName(entry.name)) {
    return host::Fail("unzulässiger Dateiname");
  }
  // nameLength is at most 12 by now, so the subtraction cannot wrap. A 9-character name leaves 3
  // bytes, at offsets 15 to 17, that must be zero.
  const auto padding = packed.subspan(kNameOffset + nameLength, kNameWidth - nameLength);
  if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t b) { return b != 0; })) {
    return host::Fail("unzulässiger Dateiname");
  }
  const std::uint32_t size = GetLong(packed, kSizeOffset);
  // This must precede Inflate, whose output may grow up to the size stated here.
  if (size > kMaxOriginalSize) return host::Fail("Datei zu groß");
  host::Result<std::vector<std::uint8_t>> data = Inflate(packed.subspan(kHeaderSize), size);
  if (!data) return host::Fail(data.Error());
  if (Crc(*data) != GetLong(packed, kCrcOffset)) return host::Fail("Prüfsumme falsch");
  entry.data = std::move(*data);
  return entry;
}

}  // namespace container
