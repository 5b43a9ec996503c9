// BIFF8 record stream of a workbook: the record numbers used, and the
// conversion between a Workbook and the bytes of its "Workbook" stream.
#pragma once

#include <cstdint>
#include <vector>

#include "xls/workbook.h"

namespace xls::biff {

enum Record : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kCalcPrecision = 0x000E,
    kProtect = 0x0012,
    kPassword = 0x0013,
    kWinProtect = 0x0019,
    kFilePass = 0x002F,
    kDate1904 = 0x0022,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kBackup = 0x0040,
    kCodePage = 0x0042,
    kWriteAccess = 0x005C,
    kBoundSheet = 0x0085,
    kCountry = 0x008C,
    kHideObj = 0x008D,
    kBuiltInFnGroupCount = 0x009C,
    kMulRk = 0x00BD,
    kMms = 0x00C1,
    kRString = 0x00D6,
    kBookBool = 0x00DA,
    kXf = 0x00E0,
    kInterfaceHdr = 0x00E1,
    kInterfaceEnd = 0x00E2,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kRRTabId = 0x013D,
    kUsesElfs = 0x0160,
    kDsf = 0x0161,
    kProt4Rev = 0x01AF,
    kRefreshAll = 0x01B7,
    kProt4RevPass = 0x01BC,
    kDimensions = 0x0200,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kBof = 0x0809,
};

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kBofGlobals = 0x0005;
constexpr std::uint16_t kBofWorksheet = 0x0010;
constexpr std::size_t kMaxRecordData = 8224;
constexpr std::size_t kMaxCellUnits = 32767;  // UTF-16 units a cell holds

// The workbook stream of wb; throws std::runtime_error when wb has no sheet.
std::vector<std::uint8_t> writeStream(const Workbook& wb);

// The workbook in a BIFF8 workbook stream; throws std::runtime_error saying
// what is wrong with the stream.
Workbook readStream(const std::vector<std::uint8_t>& stream);

}  // namespace xls::biff
