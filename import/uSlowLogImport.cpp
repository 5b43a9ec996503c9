// TSlowLogImport: file parse entry point and the long-INSERT cut.
#include "uSlowLogImport.h"

#include "long_statement.h"
#include "parse_run.h"

namespace {

// Passes a run's entries and progress to the parser's own operations.
class ParserSink : public slowlens::ParseSink {
  public:
    explicit ParserSink(TSlowLogImport& owner) : owner_(owner) {}
    // The parse context is ignored; each entry goes through AddLog, so the long-INSERT cut applies
    // to it.
    void entry(SlowLogEntry& e, const slowlens::ParseContext&) override { owner_.AddLog(e); }
    void progress(int nType, std::int64_t nMax, std::int64_t nPos) override {
        // Progress goes to the owner's callback only when one is set.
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
    run.run();
}

void TSlowLogImport::AddLog(const SlowLogEntry& entry) {
    // Without an OnAddLog handler nothing is delivered and no cut is computed.
    if (!OnAddLog) return;
    if (auto cut = slowlens::cutLongInsert(entry.sQuery, entry.cutUnits)) {
        // A cut works on a copy: the caller's entry keeps its full statement, while the copy
        // carries the cut text, bCut set and cutUnits reset to 0.
        SlowLogEntry copy = entry;
        copy.sQuery = std::move(*cut);
        copy.bCut = true;
        copy.cutUnits = 0;
        OnAddLog(*this, copy);
        return;
    }
    OnAddLog(*this, entry);
}
