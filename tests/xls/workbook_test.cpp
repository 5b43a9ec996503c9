// The workbook layer: sheet names, cells, and files written by us read back
// by our reader and by python3-xlrd, and files of other programs read by us.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/xls_support.h"
#include "xls/utf16.h"
#include "xls/workbook.h"

namespace {

using xls::CellError;
using xls::CellValue;
using xls::Workbook;
using xls_test::TempDir;

// Concatenates s n times; n of 0 or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Any cell that holds no text gives an empty string, so a non-text cell compares equal to "".
std::string textAt(const xls::Sheet& s, int r, int c) {
    const auto* t = std::get_if<std::string>(&s.value(r, c));
    return t ? *t : std::string();
}

// --- Names and cells in memory ------------------------------------------

TEST(SheetNames, DefaultNameCountsSheetsAndSkipsTakenNames) {
    // Default names count sheets: the third would be Sheet3, but that is taken as SHEET3, so it
    // becomes Sheet4.
    Workbook wb;
    EXPECT_EQ(wb.addSheet().name(), "Sheet1");
    EXPECT_EQ(wb.addSheet().name(), "Sheet2");
    ASSERT_TRUE(wb.sheet(0).setName("SHEET3"));  // taken without regard to case
    EXPECT_EQ(wb.addSheet().name(), "Sheet4");
    EXPECT_EQ(wb.sheetCount(), 3u);
    EXPECT_EQ(wb.activeSheet(), 0u);
}

// setName returns whether the rename took place; taken is the expected result.
TEST(SheetNames, RenameIsIgnoredWhenInvalidOrTaken) {
    struct Case {
        std::string name;
        bool taken;
    } cases[] = {
        {"Slow_Report_20150301_20150331", true},
        {"月报", true},
        {"Grüße 😀", true},
        {repeat("x", 31), true},
        {repeat("汉", 31), true},
        {repeat("x", 29) + "😀", true},  // 31 UTF-16 units
        {repeat("x", 32), false},
        {repeat("汉", 32), false},
        {repeat("x", 30) + "😀", false},  // 32 units
        {"", false},
        {"a[b", false},
        {"a]b", false},
        {"a:b", false},
        {"a*b", false},
        {"a?b", false},
        {"a/b", false},
        {"a\\b", false},
        {"other", false},  // another sheet's name
        {"OTHER", false},  // the same without regard to case
        {"ärger", false},  // taken as ÄRGER
        {"MINE", true},    // its own name in other case
    };
    // A fresh workbook per case, so one case's rename never makes a name taken for the next.
    for (const Case& c : cases) {
        Workbook wb;
        xls::Sheet& mine = wb.addSheet("mine");
        wb.addSheet("other");
        wb.addSheet("ÄRGER");
        EXPECT_EQ(mine.setName(c.name), c.taken) << c.name;
        // A refused rename keeps the old name.
        EXPECT_EQ(mine.name(), c.taken ? c.name : "mine") << c.name;
    }
}

// Rows run from 0 to 65535 and columns from 0 to 255; reading outside gives an empty value while
// writing outside throws std::out_of_range.
TEST(SheetCells, HoldValuesAtZeroBasedPositions) {
    Workbook wb;
    xls::Sheet& s = wb.addSheet();
    s.setCell(1, 1, "B2");
    s.setValue(65535, 255, 2.5);
    // An empty text empties the cell instead of storing "".
    s.setCell(1, 1, "");  // empties the cell
    EXPECT_EQ(s.value(1, 1), CellValue{});
    EXPECT_EQ(s.value(65535, 255), CellValue{2.5});
    EXPECT_EQ(s.value(7, 300), CellValue{});
    // The last row used plus one: 65535 gives 65536.
    EXPECT_EQ(s.rowCount(), 65536);
    EXPECT_THROW(s.setCell(65536, 0, "x"), std::out_of_range);
    EXPECT_THROW(s.setCell(0, 256, "x"), std::out_of_range);
    EXPECT_THROW(s.setCell(-1, 0, "x"), std::out_of_range);
}

// --- Written by us, read back ------------------------------------------

class WorkbookFile : public TempDir {};

// Every kind of value, texts in 8 and 16 bits, names outside Latin.
Workbook mixedWorkbook() {
    // Called twice by the read-back test, once to save and once as the expected values, so it must
    // build the same workbook each time.
    Workbook wb;
    xls::Sheet& a = wb.addSheet("月报 😀");
    a.setCell(0, 0, "plain");
    a.setCell(0, 1, "Grüße");         // 8-bit, above ASCII
    a.setCell(0, 2, "执行时间");      // 16-bit
    a.setCell(1, 0, "emoji 😀 here");  // outside the BMP
    a.setCell(1, 1, "plain");         // shared with A1
    a.setValue(2, 0, 3.25);
    a.setValue(2, 1, -0.0075);
    a.setValue(2, 2, 1e10);
    a.setValue(3, 0, true);
    a.setValue(3, 1, false);
    a.setValue(3, 2, CellError{0x07});
    a.setCell(4, 255, "last column");
    xls::Sheet& b = wb.addSheet("Ελληνικά");
    b.setCell(65535, 0, "last row");
    b.setHidden(false);
    // The third sheet takes the default name Sheet3.
    wb.addSheet();  // empty sheet
    wb.setActiveSheet(1);
    return wb;
}

TEST_F(WorkbookFile, OurReaderGetsBackEveryValue) {
    const std::string file = path("mixed.xls");
    mixedWorkbook().save(file);
    const Workbook wb = Workbook::open(file);
    ASSERT_EQ(wb.sheetCount(), 3u);
    EXPECT_EQ(wb.sheet(0).name(), "月报 😀");
    EXPECT_EQ(wb.sheet(1).name(), "Ελληνικά");
    EXPECT_EQ(wb.sheet(2).name(), "Sheet3");
    EXPECT_EQ(wb.activeSheet(), 1u);
    const Workbook want = mixedWorkbook();
    for (std::size_t i = 0; i < 3; ++i) {
        const xls::Sheet& got = wb.sheet(i);
        const xls::Sheet& exp = want.sheet(i);
        ASSERT_EQ(got.rowCount(), exp.rowCount()) << i;
        // The column loop runs to the larger of both counts, so a cell present on only one side
        // also fails.
        for (int r = 0; r < exp.rowCount(); ++r)
            for (int c = 0; c < std::max(exp.columnCount(r), got.columnCount(r)); ++c)
                EXPECT_EQ(got.value(r, c), exp.value(r, c)) << i << ":" << r << "," << c;
    }
}

// xlrd reports each cell as a kind and a text: numbers with Python's float text (1e10 as
// "10000000000.0"), booleans as "1" and "0", errors by their code.
TEST_F(WorkbookFile, XlrdReadsTheSameValues) {
    REQUIRE_XLRD();
    const std::string file = path("mixed.xls");
    mixedWorkbook().save(file);
    const auto sheets = xls_test::readWithXlrd(dir_, file);
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "月报 😀");
    EXPECT_EQ(sheets[1].name, "Ελληνικά");
    EXPECT_EQ(sheets[2].name, "Sheet3");
    const auto& a = sheets[0];
    const std::tuple<int, int, const char*, const char*> cells[] = {
        {0, 0, "text", "plain"},     {0, 1, "text", "Grüße"},
        {0, 2, "text", "执行时间"},  {1, 0, "text", "emoji 😀 here"},
        {1, 1, "text", "plain"},     {2, 0, "number", "3.25"},
        {2, 1, "number", "-0.0075"}, {2, 2, "number", "10000000000.0"},
        {3, 0, "bool", "1"},         {3, 1, "bool", "0"},
        {3, 2, "error", "7"},        {4, 255, "text", "last column"},
    };
    for (const auto& [r, c, kind, text] : cells) {
        EXPECT_EQ(a.kind(r, c), kind) << r << "," << c;
        EXPECT_EQ(a.text(r, c), text) << r << "," << c;
    }
    // No cell beyond those listed reached xlrd.
    EXPECT_EQ(a.cells.size(), std::size(cells));
    EXPECT_EQ(sheets[1].text(65535, 0), "last row");
    EXPECT_EQ(sheets[2].cells.size(), 0u);
}

// Strings that fill several CONTINUE records: many short ones, long ones in
// 8 and 16 bits that run across record boundaries at varied offsets, and
// texts longer than a cell holds.
struct BigTable {
    std::vector<std::string> texts;
    std::vector<std::string> expected;  // as a cell keeps them
};

// 3000 short strings cycle through three forms; at i of 7, 507, … 2507 a 16-bit string of at least
// 9021 characters is added, and at 9, 509, … 2509 an 8-bit one of at least 10000, so each spans
// several records; 3014 strings in all.
BigTable bigTable() {
    BigTable t;
    for (int i = 0; i < 3000; ++i) {
        t.texts.push_back(i % 3 == 0   ? "行" + std::to_string(i) + " 慢查询"
                          : i % 3 == 1 ? "row " + std::to_string(i) + " select * from log"
                                       : "émoji " + std::to_string(i) + " 😀");
        if (i % 500 == 7) t.texts.push_back(repeat("长文本", 3000 + i));          // 16-bit, >8 KB
        if (i % 500 == 9) t.texts.push_back(repeat("long text ", 1000 + i / 2));  // 8-bit, >8 KB
    }
    t.expected = t.texts;
    // A cell keeps at most 32767 UTF-16 units, so 40000 characters are cut to 32767.
    t.texts.push_back(repeat("a", 40000));
    t.expected.push_back(repeat("a", 32767));
    // Cutting at 32767 would split the surrogate pair, so the pair is dropped with everything
    // after it.
    t.texts.push_back(repeat("a", 32766) + "😀b");  // the cut would split the pair
    t.expected.push_back(repeat("a", 32766));
    return t;
}

TEST_F(WorkbookFile, StringTableAcrossContinueRecordsReadsBackWhole) {
    const BigTable t = bigTable();
    Workbook wb;
    xls::Sheet& s = wb.addSheet("big");
    // One string per row, in column 1.
    for (std::size_t i = 0; i < t.texts.size(); ++i) s.setCell(static_cast<int>(i), 1, t.texts[i]);
    const std::string file = path("big.xls");
    wb.save(file);
    EXPECT_GT(std::filesystem::file_size(file), 100000u);

    const Workbook ours = Workbook::open(file);
    for (std::size_t i = 0; i < t.expected.size(); ++i)
        ASSERT_TRUE(textAt(ours.sheet(0), static_cast<int>(i), 1) == t.expected[i]) << "row " << i;

    // Skipped only after our own reader has been checked.
    if (!xls_test::pythonHas("xlrd")) GTEST_SKIP() << "python3-xlrd absent";
    const auto sheets = xls_test::readWithXlrd(dir_, file);
    ASSERT_EQ(sheets.size(), 1u);
    for (std::size_t i = 0; i < t.expected.size(); ++i)
        ASSERT_TRUE(sheets[0].text(static_cast<int>(i), 1) == t.expected[i]) << "row " << i;
}

TEST_F(WorkbookFile, SaveReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    const std::string file = path("book.xls");
    Workbook first;
    first.addSheet("first").setCell(0, 0, "old");
    first.save(file);
    Workbook second;
    second.addSheet("second").setCell(0, 0, "new");
    second.save(file);
    const Workbook back = Workbook::open(file);
    ASSERT_EQ(back.sheetCount(), 1u);
    EXPECT_EQ(back.sheet(0).name(), "second");
    EXPECT_EQ(textAt(back.sheet(0), 0, 0), "new");
    // Only book.xls is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// Each case must throw a std::runtime_error naming its target and leave the folder unchanged.
TEST_F(WorkbookFile, FailedSaveNamesTheFileAndLeavesTheFolderAsItWas) {
    const std::string existing = path("keep.xls");
    xls_test::writeFile(existing, "old bytes");
    std::filesystem::create_directory(path("folder"));
    Workbook empty;
    Workbook one;
    one.addSheet();
    const std::pair<const Workbook*, std::string> cases[] = {
        {&one, path("missing/out.xls")},  // no such folder
        {&one, path("folder")},           // a folder is in the way
        {&empty, existing},               // no sheet to write
    };
    for (const auto& [wb, target] : cases) {
        try {
            wb->save(target);
            ADD_FAILURE() << "saved " << target;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(xls_test::readFile(existing), "old bytes");
    EXPECT_TRUE(std::filesystem::is_empty(path("folder")));
    // keep.xls and folder only.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

TEST_F(WorkbookFile, SaveKeepsPermissionsAndLinksOfTheReplacedFile) {
    namespace fs = std::filesystem;
    const auto saveOne = [](const std::string& file, const std::string& text) {
        Workbook wb;
        wb.addSheet().setCell(0, 0, text);
        wb.save(file);
    };
    // Two modes, so a kept mode can't pass by matching a default.
    const fs::perms modes[] = {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::group_write};
    for (const fs::perms mode : modes) {
        const std::string file = path("mode.xls");
        saveOne(file, "old");
        fs::permissions(file, mode);
        saveOne(file, "new");
        EXPECT_EQ(fs::status(file).permissions(), mode);
        EXPECT_EQ(textAt(Workbook::open(file).sheet(0), 0, 0), "new");
    }
    // Saved through a link, the linked file is updated and the link kept.
    saveOne(path("real.xls"), "old");
    // The link target is relative and resolves inside the temporary folder.
    fs::create_symlink("real.xls", path("link.xls"));
    saveOne(path("link.xls"), "through the link");
    EXPECT_TRUE(fs::is_symlink(path("link.xls")));
    EXPECT_EQ(textAt(Workbook::open(path("real.xls")).sheet(0), 0, 0), "through the link");
    // mode.xls, real.xls and link.xls.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 3);  // no temporary file left
}

TEST_F(WorkbookFile, ReadOnlyFileIsRefusedAndKept) {
    // A process with effective user id 0 could write the file despite its mode, so the refusal
    // could not be tested.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const std::string file = path("readonly.xls");
    xls_test::writeFile(file, "old bytes");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    Workbook wb;
    wb.addSheet();
    try {
        wb.save(file);
        ADD_FAILURE() << "replaced a read-only file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    EXPECT_EQ(xls_test::readFile(file), "old bytes");
}

// A file that is text, empty, cut in half, a folder or absent must each be refused with an error
// naming its path.
TEST_F(WorkbookFile, WhatIsNotAWorkbookIsRefusedNamingTheFile) {
    Workbook good;
    good.addSheet().setCell(0, 0, "x");
    good.save(path("good.xls"));
    const std::string whole = xls_test::readFile(path("good.xls"));
    xls_test::writeFile(path("text.xls"), "账号,次数\nroot,42\n");
    xls_test::writeFile(path("empty.xls"), "");
    xls_test::writeFile(path("cut.xls"), whole.substr(0, whole.size() / 2));
    std::filesystem::create_directory(path("dir.xls"));
    for (const char* name : {"text.xls", "empty.xls", "cut.xls", "dir.xls", "absent.xls"}) {
        try {
            Workbook::open(path(name));
            ADD_FAILURE() << "opened " << name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path(name)), std::string::npos) << e.what();
        }
    }
}

// --- Workbooks of other programs -----------------------------------------

class ForeignWorkbook : public TempDir {
  protected:
    // Copies the shared fixture into the temporary folder so appending never changes it; gives an
    // empty path when the fixture is absent.
    std::string fixture() {
        const std::string f = xls_test::sharedFile("fixtures/xls/libreoffice-two-sheets.xls");
        if (!std::filesystem::exists(f)) return {};
        std::filesystem::copy_file(f, path("lo.xls"));
        return path("lo.xls");
    }
};

// The fixture's sheets as its README gives them.
void expectLibreOfficeSheets(const Workbook& wb) {
    // ASSERT_GE, so the same check serves the two-sheet original and the three-sheet file after
    // the append.
    ASSERT_GE(wb.sheetCount(), 2u);
    const xls::Sheet& m = wb.sheet(0);
    EXPECT_EQ(m.name(), "月报");
    EXPECT_EQ(textAt(m, 0, 0), "账号");
    EXPECT_EQ(textAt(m, 0, 1), "次数");
    EXPECT_EQ(textAt(m, 0, 2), "用时");
    EXPECT_EQ(textAt(m, 1, 0), "root@localhost");
    EXPECT_EQ(m.value(1, 1), CellValue{42.0});
    EXPECT_EQ(m.value(1, 2), CellValue{3.25});
    EXPECT_EQ(textAt(m, 2, 0), "app@10.0.0.5 — Grüße 😀");
    EXPECT_EQ(m.value(2, 1), CellValue{100000.0});
    EXPECT_EQ(m.value(2, 2), CellValue{6.5});  // formula result
    EXPECT_EQ(m.value(3, 0), CellValue{1.0});  // TRUE, stored as a number
    EXPECT_EQ(m.value(3, 1), CellValue{});
    const xls::Sheet& n = wb.sheet(1);
    EXPECT_EQ(n.name(), "Notes");
    EXPECT_EQ(textAt(n, 0, 0), "kept as it was");
    EXPECT_EQ(n.value(0, 1), CellValue{-0.0075});
}

TEST_F(ForeignWorkbook, LibreOfficeWorkbookIsReadAndKeptWhenAppendedTo) {
    REQUIRE_SHARED_FIXTURE(xls_test::sharedFile("fixtures/xls/libreoffice-two-sheets.xls"));
    const std::string file = fixture();
    Workbook wb = Workbook::open(file);
    ASSERT_EQ(wb.sheetCount(), 2u);
    EXPECT_EQ(wb.activeSheet(), 0u);
    expectLibreOfficeSheets(wb);
    // Whatever this cell reads as is kept and must read the same after the save.
    const CellValue stringFormula = wb.sheet(0).value(3, 2);
    wb.addSheet("新的").setCell(1, 1, "added");
    wb.save(file);

    const Workbook back = Workbook::open(file);
    ASSERT_EQ(back.sheetCount(), 3u);
    expectLibreOfficeSheets(back);
    EXPECT_EQ(back.sheet(0).value(3, 2), stringFormula);
    EXPECT_EQ(back.sheet(2).name(), "新的");
    // The append leaves the active sheet as the file had it.
    EXPECT_EQ(back.activeSheet(), 0u);

    if (!xls_test::pythonHas("xlrd")) GTEST_SKIP() << "python3-xlrd absent";
    const auto sheets = xls_test::readWithXlrd(dir_, file);
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "月报");
    EXPECT_EQ(sheets[0].text(2, 0), "app@10.0.0.5 — Grüße 😀");
    // xlrd shows the stored numbers as floats, the TRUE cell included.
    EXPECT_EQ(sheets[0].text(2, 2), "6.5");
    EXPECT_EQ(sheets[0].text(3, 0), "1.0");
    EXPECT_EQ(sheets[1].name, "Notes");
    EXPECT_EQ(sheets[1].text(0, 1), "-0.0075");
    EXPECT_EQ(sheets[2].name, "新的");
    EXPECT_EQ(sheets[2].text(1, 1), "added");
}

// Writes with xlwt a two-sheet workbook to the path given as the first argument.
const char* kXlwtScript = R"PY(
import sys, xlwt
book = xlwt.Workbook(encoding="utf-8")
a = book.add_sheet("数据")
a.write(0, 0, "账号")
a.write(0, 1, "Grüße 😀")
a.write(1, 0, 42)
a.write(1, 1, 0.1)
a.write(2, 0, True)
a.write(2, 1, -123456789)
b = book.add_sheet("second")
b.write(3, 4, "far cell")
book.save(sys.argv[1])
)PY";

TEST_F(ForeignWorkbook, XlwtWorkbookIsReadAndKeptWhenAppendedTo) {
    if (!xls_test::pythonHas("xlwt")) GTEST_SKIP() << "python3-xlwt absent";
    const std::string file = path("xlwt.xls");
    xls_test::runPython(dir_, kXlwtScript, {file});
    // The same checks run on the file as written and after the append; an ASSERT inside the lambda
    // only leaves the lambda.
    const auto check = [](const Workbook& wb) {
        ASSERT_GE(wb.sheetCount(), 2u);
        const xls::Sheet& a = wb.sheet(0);
        EXPECT_EQ(a.name(), "数据");
        EXPECT_EQ(textAt(a, 0, 0), "账号");
        EXPECT_EQ(textAt(a, 0, 1), "Grüße 😀");
        EXPECT_EQ(a.value(1, 0), CellValue{42.0});
        EXPECT_EQ(a.value(1, 1), CellValue{0.1});
        EXPECT_EQ(a.value(2, 0), CellValue{true});
        EXPECT_EQ(a.value(2, 1), CellValue{-123456789.0});
        EXPECT_EQ(wb.sheet(1).name(), "second");
        EXPECT_EQ(textAt(wb.sheet(1), 3, 4), "far cell");
    };
    Workbook wb = Workbook::open(file);
    ASSERT_EQ(wb.sheetCount(), 2u);
    check(wb);
    wb.addSheet().setCell(0, 0, "mine");
    wb.save(file);
    const Workbook back = Workbook::open(file);
    ASSERT_EQ(back.sheetCount(), 3u);
    check(back);
    // The added sheet, the third, takes the default name Sheet3.
    EXPECT_EQ(back.sheet(2).name(), "Sheet3");

    // xlrd must read all three sheets of the file after the append.
    const auto sheets = xls_test::readWithXlrd(dir_, file);
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "数据");
    EXPECT_EQ(sheets[0].text(0, 1), "Grüße 😀");
    EXPECT_EQ(sheets[0].text(1, 1), "0.1");
    EXPECT_EQ(sheets[1].text(3, 4), "far cell");
    EXPECT_EQ(sheets[2].text(0, 0), "mine");
}

}  // namespace
