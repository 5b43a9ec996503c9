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
    if (entry.sQuery.size() > kLongInsert && getSQLType(entry.sQuery) == "INSERT" &&
        slowlens::utf16Length(entry.sQuery) > kLongInsert)
        return;
    if (OnAddLog) OnAddLog(*this, entry);
}
