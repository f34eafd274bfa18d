// Inside the stand-in: host tools (mtools, DOSBox) run from an argument vector, never
// through a shell, with an environment of our choosing and limits on what they may do.
// Only platform/ and its tests include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace host_command {

struct Command {
  std::vector<std::string> arguments;  // arguments[0] is looked up on PATH unless it has a "/"
  // Variables set for the tool (an empty value removes the variable); every variable
  // whose name starts with one of `removePrefixes` is removed first.
  std::map<std::string, std::string> environment;
  std::vector<std::string> removePrefixes;
  std::string directory;           // "" = ours
  std::uint64_t maxFileBytes = 0;  // the largest file the tool may write, 0 = no limit
  int timeoutSeconds = 60;         // the tool is killed after this long
  // Called with each whole line of standard output as it arrives (a line longer than
  // 64 KiB cut to that length); returning false stops the tool at once (it is killed).
  // Without it, output is discarded.
  std::function<bool(const std::string& line)> onLine;
};

struct Outcome {
  bool started = false;   // false: no such program (or it could not be run)
  bool finished = false;  // ended by itself with an exit status (not killed, no signal)
  int exitStatus = -1;
  bool timedOut = false;
  bool stoppedByReader = false;  // onLine returned false
  bool interrupted = false;      // killed because a terminating signal arrived for us
  std::string errorText;         // the first 4 KiB of its standard error
};

// Runs the tool to its end and waits for it. Standard input is /dev/null. When a
// terminating signal that the program only records (runtime::PendingStop) arrives
// meanwhile, the tool and whatever it started are killed at once.
Outcome Run(const Command& command);

// The full path of a program on PATH (or `name` itself when it has a "/" and is
// executable); "" when there is none.
std::string Find(const std::string& name);

// A private directory of this process for temporary copies, created on first use as
// $TMPDIR/vok-XXXXXX (mode 0700) and removed with everything in it when the process
// ends, however it ends (a helper process waits for our end). "" when it cannot be made.
const std::string& PrivateDirectory();

// Removes a directory tree (symbolic links are removed, never followed).
void RemoveTree(const std::string& path);

// The argument or environment vector of exec and posix_spawn over `strings`: a pointer to
// each, then a null pointer. Valid while `strings` is neither changed nor destroyed.
std::vector<char*> Pointers(std::vector<std::string>& strings);

// Small host-file helpers of the tools' callers (POSIX calls only).
// The names in a directory, without "." and "..", in byte order; empty when unreadable.
std::vector<std::string> ListDirectory(const std::string& directory);
// Creates a directory and its missing parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path);
// Writes a whole file, replacing it.
bool WriteFile(const std::string& path, const std::string& text);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// The size of a regular file, 0 for anything else.
std::uint64_t FileBytes(const std::string& path);

}  // namespace host_command
