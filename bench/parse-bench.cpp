// parse-bench: parses slow logs and prints per file what the parser found
// and how fast it went.
//
//   parse-bench [--no-fingerprint] FILE...
//
// For each file one line: FILE entries=N query_time_sum=S accounts=A
// fingerprints=F no_time=K bytes=B seconds=T MBps=R peak_rss_mb=M
// (MB = 2^20 bytes; fingerprints is 0 with --no-fingerprint).
#include <unicode/unistr.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_util.h"
#include "slowlog/uSlowLogImport.h"

namespace {

// Running tallies for one file; accounts and fingerprints are sets, so their sizes printed later
// are counts of distinct keys.
struct FileFigures {
    std::int64_t entries = 0, noTime = 0;
    double queryTimeSum = 0;
    std::unordered_set<std::string> accounts, fingerprints;
};

// True when no byte has the high bit set, so an empty string counts as ASCII.
bool isAscii(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Account key folded for comparison without regard to case.
void foldedAccount(const SlowLogEntry& e, std::string& key) {
    // The key is account@host, written into the caller's buffer so that one string is reused for
    // every entry.
    key.assign(e.sAcc).append("@").append(e.sHost);
    // Pure ASCII keys are lowered byte by byte, which avoids the ICU round trip; any other key
    // goes through ICU full case folding of its UTF-8.
    if (isAscii(key)) {
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return;
    }
    std::string folded;
    icu::UnicodeString::fromUTF8(key).foldCase().toUTF8String(folded);
    key.swap(folded);
}

void benchFile(const std::string& fileName, bool fingerprint) {
    FileFigures f;
    std::string key;
    TSlowLogImport parser;
    // Called once per parsed entry; a run without a time still counts in entries and is also
    // tallied in noTime.
    parser.OnAddLog = [&](TSlowLogImport&, const SlowLogEntry& e) {
        ++f.entries;
        f.queryTimeSum += e.query_time;
        if (e.sTime.empty()) ++f.noTime;
        foldedAccount(e, key);
        if (!f.accounts.contains(key)) f.accounts.insert(key);
        if (fingerprint) {
            // The fingerprint is the MD5 of the normalized statement; the statement type is
            // computed and discarded so that its cost is part of the measured time.
            const std::string norm = TSlowLogImport::normSQL(e.sQuery);
            const std::string md5 = TSlowLogImport::getMD5(norm);
            const std::string type = TSlowLogImport::getSQLType(norm);
            (void)type;
            f.fingerprints.insert(md5);
        }
    };
    std::int64_t bytes = 0;
    // Only nMax is kept, overwritten on each call, so bytes is the figure from the last progress
    // report, or 0 if none came.
    parser.OnProgress = [&](TSlowLogImport&, int, std::int64_t nMax, std::int64_t) {
        bytes = nMax;
    };
    bench::Timer timer;
    parser.parseSlowLogFile(fileName);
    const double seconds = timer.seconds();
    std::printf(
        "%s entries=%lld query_time_sum=%.6f accounts=%zu fingerprints=%zu no_time=%lld "
        "bytes=%lld seconds=%.3f MBps=%.1f peak_rss_mb=%.1f\n",
        fileName.c_str(), static_cast<long long>(f.entries), f.queryTimeSum, f.accounts.size(),
        f.fingerprints.size(), static_cast<long long>(f.noTime), static_cast<long long>(bytes),
        seconds, bench::mibPerSecond(static_cast<double>(bytes), seconds), bench::peakRssMiB());
    // Flushed so that each file's line appears before the next file is parsed.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool fingerprint = true;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // The flag may stand anywhere among the files and applies to all of them.
        if (std::strcmp(argv[i], "--no-fingerprint") == 0)
            fingerprint = false;
        else
            files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: parse-bench [--no-fingerprint] FILE...\n");
        return 2;
    }
    try {
        // The first exception stops the remaining files; lines already printed stay.
        for (const auto& file : files) benchFile(file, fingerprint);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "parse-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
