// The structure of a BIFF8 workbook stream: the records of its globals, its
// sheets and the substreams they point at, and its shared string table.
//
// Design notes:
//  1. Every sheet's substream starts after the globals with a BIFF8 BOF and
//     ends with the EOF that closes it (substreams nested in it, such as
//     embedded charts, included).  Sheets whose entries name the same
//     position share one substream, which is read once; two substreams that
//     overlap otherwise make the stream damaged.
//  2. The scan touches each byte of the globals and the substreams once, so
//     its work follows the stream's size, however many sheets it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xls/workbook.h"

namespace xls::biff {

struct RecordSpan {
    std::uint16_t type = 0;
    std::size_t pos = 0;   // of the header in the stream
    std::size_t size = 0;  // header and data
};

struct SheetEntry {
    std::size_t record = 0;  // its BOUNDSHEET8 in Layout::globals
    std::uint32_t pos = 0;   // of its substream's BOF
    unsigned state = 0;      // 0 visible, 1 hidden, 2 very hidden
    unsigned type = 0;       // 0 worksheet or dialog, 1 macro sheet, 2 chart, 6 VBA module
    std::string name;
    std::size_t substream = 0;  // in Layout::substreams
};

struct Substream {
    std::size_t begin = 0;  // its BOF
    std::size_t end = 0;    // one past its EOF
};

// The shared string table: the SST record and the CONTINUE records after it.
struct SstLayout {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t record = kNone;  // the SST in Layout::globals
    std::size_t records = 0;     // the SST and its CONTINUE records
    std::uint32_t total = 0;     // cstTotal
    std::uint32_t unique = 0;    // cstUnique
    std::vector<std::string> strings;
    // Where each string starts: the record (0 the SST, 1 its first CONTINUE,
    // ...) and the offset in that record, its header included.
    struct Start {
        std::size_t record;
        std::size_t offset;
    };
    std::vector<Start> starts;
    bool trailing = false;  // bytes after the last string
};

struct Layout {
    std::vector<RecordSpan> globals;  // from the BOF to the EOF
    std::size_t globalsEnd = 0;
    bool globalsClosed = false;             // by an EOF record (else they run to the end)
    std::vector<SheetEntry> sheets;         // in BOUNDSHEET8 order
    std::vector<Substream> substreams;      // in stream order
    std::vector<std::size_t> indexRecords;  // positions of the sheets' INDEX records
    SstLayout sst;
    std::size_t activeTab = 0;
};

// Throws std::runtime_error saying what is wrong with the stream (note 1).
Layout scanLayout(const std::vector<std::uint8_t>& stream);

// The worksheets of a scanned stream with their values (biff_read.cpp); a
// workbook without worksheets gives one without sheets.  Throws like
// readStream.
Workbook readSheets(const std::vector<std::uint8_t>& stream, const Layout& l);

}  // namespace xls::biff
