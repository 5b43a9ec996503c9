// TSlowLogImport: file parse entry point, the long-INSERT cut, and the
// parser's helpers under the names the program knows them by.
#include "slowlog/uSlowLogImport.h"

#include "slowlog/fingerprint.h"
#include "slowlog/header_fields.h"
#include "slowlog/log_time.h"
#include "slowlog/long_statement.h"
#include "slowlog/parse_run.h"

namespace {

// Passes a run's entries and progress to the parser's own operations.
class ParserSink : public slowlens::ParseSink {
  public:
    // The sink keeps only a reference to its owner, so it must not outlive it; parseSlowLogFile
    // keeps it on the stack for the length of one run.
    explicit ParserSink(TSlowLogImport& owner) : owner_(owner) {}
    // Entries go through AddLog, which is virtual, so a subclass override sees every parsed entry;
    // the parse context is not used.
    void entry(SlowLogEntry& e, const slowlens::ParseContext&) override { owner_.AddLog(e); }
    void progress(int nType, std::int64_t nMax, std::int64_t nPos) override {
        // Progress reports are dropped when no OnProgress listener is set.
        if (owner_.OnProgress) owner_.OnProgress(owner_, nType, nMax, nPos);
    }

  private:
    TSlowLogImport& owner_;
};

}  // namespace

void TSlowLogImport::parseSlowLogFile(const std::string& sFileName) {
    slowlens::LineReader reader(sFileName);
    ParserSink sink(*this);
    slowlens::ParseRun run(sink, reader, sFileName);
    // The reader, the sink and the run are locals, so the whole file is parsed before this call
    // returns; a listener's exception leaves from here.
    run.run();
}

void TSlowLogImport::AddLog(const SlowLogEntry& entry) {
    // Without a listener nothing is cut or copied.
    if (!OnAddLog) return;
    // The entry is const, so a cut text goes into a copy; cutUnits becomes 0 because the units not
    // kept are already counted in the cut text.
    if (auto cut = slowlens::cutLongInsert(entry.sQuery, entry.cutUnits)) {
        SlowLogEntry copy = entry;
        copy.sQuery = std::move(*cut);
        copy.bCut = true;
        copy.cutUnits = 0;
        OnAddLog(*this, copy);
        return;
    }
    OnAddLog(*this, entry);
}

// These static members only forward to the slowlens functions under the names the program uses.
int TSlowLogImport::parseInfo(std::string_view sStr, double& query_time, double& lock_time,
                              std::int64_t& rows_sent, std::int64_t& rows_examined) {
    return slowlens::parseInfo(sStr, query_time, lock_time, rows_sent, rows_examined);
}

void TSlowLogImport::parseHost(std::string_view sStr, std::string& sAcc, std::string& sHost) {
    slowlens::parseHost(sStr, sAcc, sHost);
}

std::optional<double> TSlowLogImport::getDateTime(std::string_view sTime) {
    return slowlens::entryDateTime(sTime);
}

std::string TSlowLogImport::normSQL(std::string_view sql) {
    return slowlens::normSQL(sql);
}

std::string TSlowLogImport::getMD5(std::string_view s) {
    return slowlens::md5Key(s);
}

std::string TSlowLogImport::getSQLType(std::string_view sql) {
    return slowlens::sqlType(sql);
}
