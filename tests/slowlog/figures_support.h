// Test helper: the figures a parse gives for a whole file (entries, query
// time sum, distinct accounts and fingerprints, entries without time).
#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <set>
#include <string>

#include "slowlog/uSlowLogImport.h"

namespace testsupport {

struct FileFigures {
    std::int64_t entries = 0, noTime = 0;
    std::int64_t cut = 0;  // long INSERTs delivered cut; not in the other figures
    double queryTimeSum = 0;
    std::set<std::string> accounts, fingerprints;
};

// Parses the file, fingerprints every entry and checks that every time
// converts; throws what the parser or getDateTime throws.  Long INSERTs,
// which an older reader dropped, are only counted in `cut`.
inline FileFigures figuresOf(const std::string& path) {
    FileFigures f;
    TSlowLogImport parser;
    parser.OnAddLog = [&f](TSlowLogImport&, const SlowLogEntry& e) {
        if (e.bCut) {
            ++f.cut;
            return;
        }
        ++f.entries;
        f.queryTimeSum += e.query_time;
        if (!TSlowLogImport::getDateTime(e.sTime)) ++f.noTime;
        std::string key;
        icu::UnicodeString::fromUTF8(e.sAcc + "@" + e.sHost).foldCase().toUTF8String(key);
        f.accounts.insert(key);
        f.fingerprints.insert(TSlowLogImport::getMD5(TSlowLogImport::normSQL(e.sQuery)));
    };
    parser.parseSlowLogFile(path);
    return f;
}

}  // namespace testsupport
