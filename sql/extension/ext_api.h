// Read first by every source of the loadable extension (compiler option
// -include): SQLite's calls then go through the routines of the process that
// loads the extension, not through a second copy of SQLite.
#pragma once

#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT3
