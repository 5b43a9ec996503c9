// Tdat's push into a team store in ClickHouse (store/clickhouse_push.h).
#include "store/clickhouse_push.h"
#include "store/uData.h"

store::PushReport Tdat::pushToClickHouse(store::ClickHouseClient& client,
                                         const store::PushOptions& options) {
    return store::pushToClickHouse(conn, client, options);
}
