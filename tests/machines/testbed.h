// The test bed of several machines on one GlusterFS volume (testbed.sh): a server and
// machines in namespaces of their own on this host, each machine with its own host
// name, process-ID space and FUSE client. A test makes one TestBed; its destructor ends
// everything the bed started, also when the test fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace machines {

// The volumes every machine mounts at the same path (TestBed::Share).
inline constexpr const char* kDatabaseProfile = "db";  // group db-workload
inline constexpr const char* kDefaults = "plain";      // the volume's defaults
inline constexpr const char* kDirectMount = "direct";  // db-workload, --direct-io-mode=enable

struct Outcome {
  int status = -1;  // exit status; 128 + signal; -1 still running at the deadline (killed)
  std::string output;
};

class TestBed {
 public:
  // Starts the server and `machines` machines. When this host cannot run them (not
  // root, no FUSE, no namespaces, GlusterFS missing) Skipped() is true and Why() says
  // why; any other failure is a test failure.
  explicit TestBed(int machines);
  ~TestBed();
  TestBed(const TestBed&) = delete;
  TestBed& operator=(const TestBed&) = delete;

  bool Ready() const { return ready_; }
  bool Skipped() const { return skipped_; }
  const std::string& Why() const { return why_; }

  // The mount of `volume` on every machine; an empty folder outside the machines.
  std::string Share(const std::string& volume) const;
  // The brick of `volume` on the server: what the server holds, for a look after every
  // machine has finished writing.
  std::string Brick(const std::string& volume) const;

  // Starts `argv` on machine `machine` (1-based) with `environment` added, in `cwd`;
  // standard output and error go to a file read by Wait.
  pid_t Start(int machine, const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& environment = {},
              const std::string& cwd = "/");
  // Waits at most `limit` for each process; one still running then is killed.
  std::vector<Outcome> Wait(const std::vector<pid_t>& pids, std::chrono::seconds limit);
  // Start and Wait in one.
  Outcome Run(int machine, const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& environment = {},
              const std::string& cwd = "/", std::chrono::seconds limit = std::chrono::seconds(120));

  // Kills a program Start started, and what it started on its machine.
  void Kill(pid_t pid);

  // Machine `machine` loses the network (every packet dropped), or gets it back.
  bool Cut(int machine);
  bool Mend(int machine);

 private:
  int Script(const std::vector<std::string>& words, std::string& output) const;

  std::string state_;
  bool ready_ = false, skipped_ = false;
  std::string why_;
  std::map<pid_t, std::string> outputs_;
  int started_ = 0;
};

}  // namespace machines
