/*
 * Hands the arguments after the program name to vokdb::Run and returns its result.
 */
#include <iostream>

#include "platform/runtime.h"
#include "tools/vokdb/vokdb.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vokdb::Run(args, std::cout, std::cerr, runtime::StandardErrorIsTerminal());
}
