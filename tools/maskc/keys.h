// The key table of a mask file written the way people read it: each entry a sequence
// of keys in the key-script notation ("<F10>", "<Left>", "<Esc>x", "<C-j>X").
//
// The field editor reads an entry as bytes: a first key without a character (or
// Esc) is 27 followed by its scan code (Esc 27, 27), any other first key is its
// character; later keys add their character, or the scan code of a key without one.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "tools/maskc/mask_file.h"

namespace maskc {

using KeyTable = std::array<KeySlot, kKeyEntries + 1>;

// The slot of a key sequence in the notation above. Fails with a message for an
// unknown key name, a character outside code page 437 or more than 5 bytes.
host::Result<KeySlot> ParseKeySequence(std::string_view text);

// The notation of a slot that ParseKeySequence gives back exactly; "" when the slot
// cannot be written that way (bytes behind its length, a length above 5, a byte no
// key produces) or is empty.
std::string KeySequenceText(const KeySlot& slot);

// Why entry i (1..44) of the table is never recognised by the field editor, or ""
// when it can be: a first key that is typed into the field, a key the editor stops
// reading at (Enter, blank), a blank that the loader cuts the entry at, another
// entry that matches first.
std::string KeyEntryProblem(const KeyTable& keys, int i);

// What the field editor and the installer's dialog do with code i (1..45).
std::string KeyCodeMeaning(int i);

// The six bytes of a slot as hex pairs, and back.
std::string SlotHex(const KeySlot& slot);
bool ParseSlotHex(std::string_view text, KeySlot& slot);

}  // namespace maskc
