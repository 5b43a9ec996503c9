// TSlowLogImport: file parse entry point and the long-INSERT filter.
#include "uSlowLogImport.h"

#include "parse_run.h"
#include "utf8.h"

void TSlowLogImport::parseSlowLogFile(const std::string& sFileName) {
    slowlens::ParseRun run(*this, sFileName);
    run.run();
}

void TSlowLogImport::AddLog(const SlowLogEntry& entry) {
    constexpr std::size_t kLongInsert = 10000;
    // A code point of n UTF-8 bytes is at least n / 3 UTF-16 units: past
    // 3 * kLongInsert bytes there is no need to count.
    const std::size_t bytes = entry.sQuery.size();
    if (bytes > kLongInsert && getSQLType(entry.sQuery) == "INSERT" &&
        (bytes > 3 * kLongInsert || slowlens::utf16Length(entry.sQuery) > kLongInsert))
        return;
    if (OnAddLog) OnAddLog(*this, entry);
}
