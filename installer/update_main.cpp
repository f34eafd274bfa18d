// update: brings new program files of the package into an existing installation and
// keeps the user's database.
#include "installer/installer.h"
#include "installer/usage.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  runtime::TakeCommandLine("update", argc, argv, installer::UpdateHelp());
  runtime::Start("update", installer::kDistributionMarks);
  installer::state.IsUpdate = true;
  installer::Run();
}
