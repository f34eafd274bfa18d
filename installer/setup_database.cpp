// The database set-up after copying: the parameter record and the chosen chart of
// accounts. Not built yet: the installation goes on without touching the database.
#include "installer/installer.h"

namespace installer {

void SetUpDatabase() {}

}  // namespace installer
