// Fuzz target: the workbook reader over a whole file (an OLE2 compound file
// holding a BIFF8 workbook stream); what it reads is written and read again.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz/fuzz_input.h"
#include "xls/biff.h"
#include "xls/workbook.h"

namespace {

// Touches every cell the reader kept.
std::size_t visit(const xls::Workbook& wb) {
    std::size_t cells = 0;
    for (std::size_t i = 0; i < wb.sheetCount(); ++i) {
        const xls::Sheet& s = wb.sheet(i);
        for (int r = 0; r < s.rowCount(); ++r)
            for (int c = 0; c < s.columnCount(r); ++c) cells += s.value(r, c).index() != 0 ? 1 : 0;
    }
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    const std::string path = file.fill(data, size);
    xls::Workbook wb;
    try {
        wb = xls::Workbook::open(path);
    } catch (const std::runtime_error&) {
        return 0;  // refused with the reader's own error: fine
    }
    (void)visit(wb);
    if (wb.sheetCount() == 0) return 0;
    (void)visit(xls::biff::readStream(xls::biff::writeStream(wb)));
    return 0;
}
