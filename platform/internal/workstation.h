// Inside the stand-in: this process as other processes can later name it, and whether
// a process so named has ended. Only platform/ includes this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace workstation {

// This process: "HOST BOOT PID START" (machine name, the first characters of the boot's
// id, process id, start time in clock ticks since boot). Computed again after a fork.
std::string ProcessId();

// For an id that ProcessId made during this boot of this machine: whether that
// process has ended (a zombie counts as ended, and so does an id that names a thread
// of a process). Nothing for an id of another machine or boot, which only the lock
// service can answer for.
std::optional<bool> LocalProcessGone(std::string_view id);

}  // namespace workstation
