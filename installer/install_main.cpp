// install: takes the package from its distribution diskettes into an installation
// directory on the hard disk.
#include "installer/installer.h"
#include "installer/usage.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  runtime::TakeCommandLine("install", argc, argv, installer::InstallHelp());
  runtime::Start("install", installer::kDistributionMarks);
  installer::Run();
}
