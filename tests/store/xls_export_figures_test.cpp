// The figures of an export: seconds rounded to six decimals in text cells,
// number cells on request (numbers and date-times), and a plain refusal when
// the workbook's folder is missing.
#include <gtest/gtest.h>

#include <stdexcept>

#include "store/uData.h"
#include "tests/support/xls_support.h"
#include "xls/workbook.h"

namespace {

using xls::CellValue;
using xls::Workbook;

// With the header at B2, this order puts id in column 1, seconds in column 2, the count in column
// 3 and the date-time in column 4.
constexpr const char* kSQL =
    "select id, t as 总用时, n as 查询次数, d as 执行时间 from figures order by id";

class ExportFigures : public xls_test::TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        dat_ = std::make_unique<Tdat>(dir_ / "log.mdb");
        dat_->DataModuleCreate();
        // Six rows: a tiny time, a long fraction, a time below six decimals, zero, exactly six
        // decimals and a null; only row 1 has a date-time.
        dat_->conn.exec(
            "CREATE TABLE figures (id INTEGER, t DOUBLE, n INTEGER, d DATETIME);"
            "INSERT INTO figures VALUES (1, 8.44e-06, 3, 45413.5), (2, 41.7470680000005, 36424,"
            " NULL), (3, 1e-07, 0, NULL), (4, 0, 1, NULL), (5, 12345.678901, 2, NULL),"
            " (6, NULL, 1, NULL);");
    }
    void TearDown() override {
        dat_.reset();
        TempDir::TearDown();
    }
    // The query is reopened so that each export starts from the first record, and each mode writes
    // its own file, so both workbooks can be read side by side.
    Workbook exportFigures(bool numbers) {
        dat_->qry.close();
        dat_->qry.setSQL(kSQL);
        dat_->qry.open();
        const std::string file = path(numbers ? "numbers.xls" : "texts.xls");
        // The last argument asks for number cells instead of text cells.
        dat_->ExportXLS(dat_->qry, nullptr, file, "Sheet", true, true, numbers);
        return Workbook::open(file);
    }

    std::unique_ptr<Tdat> dat_;
};

TEST_F(ExportFigures, SecondsAreRoundedInTextAndInNumberCells) {
    const struct {
        CellValue text, number;
    } seconds[] = {
        {std::string("0.000008"), 0.000008},
        {std::string("41.747068"), 41.747068},
        {std::string("0"), 0.0},
        {std::string("0"), 0.0},
        {std::string("12345.678901"), 12345.678901},
        {CellValue{}, CellValue{}},
    };
    const Workbook texts = exportFigures(false);
    const Workbook numbers = exportFigures(true);
    // Record r sits at sheet row r + 2; for example 8.44e-06 becomes "0.000008" as text and
    // 0.000008 as a number, 1e-07 becomes 0, and the null stays an empty cell in both modes.
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(texts.sheet(0).value(r + 2, 2), seconds[r].text) << r;
        EXPECT_EQ(numbers.sheet(0).value(r + 2, 2), seconds[r].number) << r;
    }
    // Other numbers and date-times: text by default, numbers on request.
    EXPECT_EQ(texts.sheet(0).value(3, 3), CellValue{std::string("36424")});
    EXPECT_EQ(numbers.sheet(0).value(3, 3), CellValue{36424.0});
    EXPECT_EQ(numbers.sheet(0).value(2, 1), CellValue{1.0});
    EXPECT_EQ(numbers.sheet(0).value(2, 4), CellValue{45413.5});
    // Without number mode the date-time is written as text.
    EXPECT_TRUE(std::holds_alternative<std::string>(texts.sheet(0).value(2, 4)));
    // Captions stay text.
    EXPECT_EQ(numbers.sheet(0).value(1, 2), CellValue{std::string("总用时")});
}

TEST_F(ExportFigures, AMissingFolderIsNamedAndNothingIsWritten) {
    dat_->qry.setSQL(kSQL);
    dat_->qry.open();
    const std::string file = path("out/report.xls");
    try {
        dat_->ExportXLS(dat_->qry, nullptr, file, "Sheet", true, true);
        FAIL() << "exported into a missing folder";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("the folder \"" + path("out") + "\" does not exist"), std::string::npos)
            << what;
        // The message must not mention a ".gsf-save" file.
        EXPECT_EQ(what.find(".gsf-save"), std::string::npos) << what;
    }
    // The export creates nothing, not even the missing folder.
    EXPECT_FALSE(std::filesystem::exists(path("out")));
}

}  // namespace
