/*
 * Passes the arguments after the program name to vokmsg::Run, whose result becomes the exit
 * status.
 */
#include <iostream>

#include "tools/vokmsg/vokmsg.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vokmsg::Run(args, std::cout, std::cerr);
}
