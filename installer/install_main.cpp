// install: takes the package from its distribution diskettes into an installation
// directory on the hard disk.
#include "installer/installer.h"
#include "platform/runtime.h"

int main() {
  runtime::Start("install", installer::kDistributionMarks);
  installer::Run();
}
