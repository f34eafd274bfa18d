// Inside the stand-in: reset hooks of the services, and the pieces of their state
// that the other services read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/headless.h"

namespace video_memory {
void Reset(bool monochrome);
// The visible page of the real area: 4000 bytes, character then attribute per cell.
std::span<std::uint8_t> Screen();
bool Monochrome();
}  // namespace video_memory

namespace console_state {
void Reset();
}  // namespace console_state

namespace dos_clock {
// Fixes the DOS date and time to "YYYY-MM-DDTHH:MM:SS"; "" follows the host clock.
// False (and the host clock) when the text is malformed.
bool SetFixed(std::string_view moment);
}  // namespace dos_clock

namespace printer_device {
// "" discards the output.
void Reset(const std::string& file);
}  // namespace printer_device

namespace record_files {
// The durability setting, the crash point and no observer (headless::Settings).
void Reset(bool durable, int crashAtWrite, int crashAtStep, int failAtWrite);
// Tells the test's observer of a change that is no write of a record file (a rename, a
// directory committed).
void Observe(const headless::FileChange& change);
}  // namespace record_files

namespace lock_service {
// The service of the lock setting (headless::Settings::locks); the old one's locks go.
void Reset(const std::string& setting, int tickMilliseconds);
class Service;
// The service now, and the number of services set up so far (a new one holds none of
// the old one's locks).
Service& Current(int& generation);
}  // namespace lock_service
