// Adds one worksheet to an existing BIFF8 workbook stream, keeping the
// workbook as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xls/workbook.h"

namespace xls::biff {

struct Appended {
    std::vector<std::uint8_t> stream;
    std::string sheetName;
};

// The stream with a worksheet holding cells's values added after its last
// sheet.  The sheet is named title, or "Sheet" + (sheet count + 1), the
// number raised until no sheet bears it, when title is invalid or taken.
// Throws std::runtime_error saying what is wrong with the stream when it is
// no readable BIFF8 workbook.
Appended appendSheet(const std::vector<std::uint8_t>& stream, const Sheet& cells,
                     const std::string& title);

}  // namespace xls::biff
