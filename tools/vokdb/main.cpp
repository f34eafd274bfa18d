#include <csignal>
#include <iostream>

#include "platform/runtime.h"
#include "tools/vokdb/vokdb.h"

int main(int argc, char** argv) {
  // A reader that stops early (vokdb export ... | head) makes a write fail with a status
  // of our own, not the end by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = vokdb::Run(args, std::cout, std::cerr, runtime::StandardErrorIsTerminal());
  std::cout.flush();
  if (!std::cout && status != vokdb::kExitUsage) {
    std::cerr << "vokdb: cannot write standard output (the reader has stopped reading?)\n";
    status = vokdb::kExitUsage;
  }
  return status;
}
