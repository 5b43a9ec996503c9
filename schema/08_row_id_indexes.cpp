// Schema step 8 (see 08_row_id_indexes.h).
#include "schema/08_row_id_indexes.h"

#include "schema/migrations.h"

namespace store {

// IF EXISTS lets this step run again, or on a store that never had these indexes, without failing.
void dropRowIdIndexes(sqlite3* db) {
    execSchemaSQL(db,
                  "DROP INDEX IF EXISTS log_id;\n"
                  "DROP INDEX IF EXISTS account_id;\n"
                  "DROP INDEX IF EXISTS normsql_id;\n");
}

}  // namespace store
