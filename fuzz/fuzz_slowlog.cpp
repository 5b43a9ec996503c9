// Fuzz target: the slow-log parser over a whole log, each entry's time
// converted and its statement fingerprinted and classed, as an import does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz/fuzz_input.h"
#include "slowlog/statement_class.h"
#include "slowlog/uSlowLogImport.h"

namespace {

void takeEntry(const SlowLogEntry& e) {
    try {
        (void)TSlowLogImport::getDateTime(e.sTime);
    } catch (const std::invalid_argument&) {
        // an invalid time is the import's error to report
    }
    const std::string norm = TSlowLogImport::normSQL(e.sQuery);
    (void)TSlowLogImport::getMD5(norm);
    (void)TSlowLogImport::getSQLType(e.sQuery);
    (void)slowlens::statementClass(e.sQuery);
    (void)slowlens::classText(norm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    const std::string path = file.fill(data, size);
    TSlowLogImport parser;
    parser.OnAddLog = [](TSlowLogImport&, const SlowLogEntry& e) { takeEntry(e); };
    parser.OnProgress = [](TSlowLogImport&, int, std::int64_t, std::int64_t) {};
    try {
        parser.parseSlowLogFile(path);
    } catch (const std::runtime_error&) {
        // a damaged compressed log: the import reports it, naming the file
    }
    return 0;
}
