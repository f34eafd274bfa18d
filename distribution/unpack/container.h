// The packed-file container of the distribution: one program file of the package,
// compressed with zlib, under a name whose extension ends in "_" ("VOKFB.EXE" is
// shipped as "VOKFB.EX_"). The decompression program VOK.EXE unpacks every such file
// in the installation directory; the packer vokpack makes them.
//
// The container names the file it holds. Only a plain DOS 8.3 name is accepted, on
// writing and on reading, so that a damaged or hostile container can never write
// outside the directory it is unpacked in or onto a device.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace container {

// Files larger than this are neither packed nor unpacked: no program of the
// package comes near it, and a damaged size field cannot make the unpacker grow
// without bound.
inline constexpr std::uint32_t kMaxOriginalSize = 64u << 20;

// A plain DOS file name in capitals: 1 to 8 characters, optionally a point and 1 to
// 3 more, each a letter A-Z, a digit or one of ! # $ % & ' ( ) - @ ^ _ { } ~. No
// device name (CON, PRN, AUX, NUL, COM1-4, LPT1-3, CLOCK$), no point at the end, and
// no extension ending in "_", which is the mark of a packed file.
bool IsPlainDosName(std::string_view name);

// The name of the packed file: the last character of a three-character extension
// replaced by "_", or "_" appended to a shorter one ("VERTRIEB" -> "VERTRIEB._").
std::string PackedName(std::string_view dosName);

struct Entry {
  std::string name;  // the original's DOS name
  std::vector<std::uint8_t> data;
};

// The container of a file. Fails with the reason when the name is not a plain DOS
// name or the file is too large.
host::Result<std::vector<std::uint8_t>> Pack(const Entry& entry);

// Reads a container: its name, and the original after inflating and checking its
// size and CRC-32. Fails with the reason (German, for the user), and gives no entry, for
// anything that is not a whole, intact container of a plain DOS name.
host::Result<Entry> Unpack(std::span<const std::uint8_t> packed);

// Whether the bytes begin like a container (the magic of its header).
bool LooksPacked(std::span<const std::uint8_t> bytes);

}  // namespace container
