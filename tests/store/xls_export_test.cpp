// Export of a query result to a workbook through the data module: layout,
// texts, sheet names, appending to existing workbooks, refusals.
#include <gtest/gtest.h>

#include <stdexcept>

#include "store/uData.h"
#include "store/xls_export.h"
#include "tests/support/xls_support.h"
#include "xls/report_names.h"
#include "xls/workbook.h"

namespace {

namespace fs = std::filesystem;
using xls::CellValue;
using xls::Workbook;

// Exports given this title must yield a sheet of the same name.
constexpr const char* kTitle = "Slow_Report_20150301_20150331";
constexpr const char* kRunsSQL =
    "select id, 账号 as 执行账号, querytime as 用时, note from runs order by id";

// Each test gets a fresh store holding three runs that mix non-Latin texts, a null note, an empty
// note and a quoted text.
class Export : public xls_test::TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        dat_ = std::make_unique<Tdat>(dir_ / "log.mdb");
        dat_->DataModuleCreate();
        // The doubled quote in the last note is SQL escaping, so the stored text holds a single
        // quote around 執行.
        dat_->conn.exec(
            "CREATE TABLE runs (id INTEGER, 账号 TEXT, querytime DOUBLE, note TEXT);"
            "INSERT INTO runs VALUES (1, 'root@localhost', 1.5, NULL),"
            " (2, '应用@10.0.0.5 — Grüße 😀', 0.25, ''),"
            " (3, 'Ελληνικά', 12, 'select * from log where a = ''執行''');");
    }
    void TearDown() override {
        dat_.reset();
        TempDir::TearDown();
    }

    // Closing and reopening qry lets a query left at eof by an earlier export be read again from
    // its first record.
    store::Query& run(const std::string& sql) {
        dat_->qry.close();
        dat_->qry.setSQL(sql);
        dat_->qry.open();
        return dat_->qry;
    }
    // The last flag asks for the header row; WithoutHeaderRecordsStartInA1 passes false there.
    void exportRuns(const std::string& file, const std::string& title = kTitle) {
        dat_->ExportXLS(run(kRunsSQL), nullptr, file, title, true, true);
    }

    std::unique_ptr<Tdat> dat_;
};

// The expected header texts and the expected cell texts per record; an empty string marks a cell
// that must stay empty, which covers both the null note and the empty note.
const char* const kHeader[] = {"id", "执行账号", "用时", "note"};
const char* const kRows[][4] = {
    {"1", "root@localhost", "1.5", ""},
    {"2", "应用@10.0.0.5 — Grüße 😀", "0.25", ""},
    {"3", "Ελληνικά", "12", "select * from log where a = '執行'"},
};

// The runs table from B2 in a sheet read by our reader: text cells only,
// row 1 and column A empty.
void expectRunsTable(const xls::Sheet& s, const std::vector<std::string>& header) {
    // Five rows: empty row 0, the header in row 1 and the three records in rows 2 to 4.
    ASSERT_EQ(s.rowCount(), 5);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(s.value(0, c), CellValue{}) << c;
    for (int r = 0; r < 5; ++r) EXPECT_EQ(s.value(r, 0), CellValue{}) << r;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(s.value(1, c + 1), CellValue{header[c]});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            const std::string want = kRows[r][c];
            const CellValue cell = want.empty() ? CellValue{} : CellValue{want};
            EXPECT_EQ(s.value(r + 2, c + 1), cell) << r << "," << c;
        }
    // Row 4 holds five columns: the empty column A and the four fields.
    EXPECT_EQ(s.columnCount(4), 5);
}

std::vector<std::string> defaultHeader() {
    return {std::begin(kHeader), std::end(kHeader)};
}

TEST_F(Export, HeaderInB2RecordsFromB3AsTextCells) {
    const std::string file = path("report.xls");
    exportRuns(file);
    EXPECT_TRUE(dat_->qry.active());
    EXPECT_TRUE(dat_->qry.eof());

    const Workbook wb = Workbook::open(file);
    ASSERT_EQ(wb.sheetCount(), 1u);
    EXPECT_EQ(wb.sheet(0).name(), kTitle);
    expectRunsTable(wb.sheet(0), defaultHeader());

    REQUIRE_XLRD();
    const auto sheets = xls_test::readWithXlrd(dir_, file);
    ASSERT_EQ(sheets.size(), 1u);
    const auto& s = sheets[0];
    EXPECT_EQ(s.name, kTitle);
    EXPECT_EQ(s.rows, 5);
    EXPECT_EQ(s.cols, 5);
    // Four header cells plus twelve record cells, less the two empty notes, gives 14 cells.
    EXPECT_EQ(s.cells.size(), 4u + 10u);  // a null and an empty text left out
    for (int c = 0; c < 4; ++c) EXPECT_EQ(s.text(1, c + 1), kHeader[c]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(s.text(r + 2, c + 1), kRows[r][c]) << r << "," << c;
            // Dereferencing tests the first character, so an empty expected text means xlrd must
            // report the cell as empty.
            EXPECT_EQ(s.kind(r + 2, c + 1), *kRows[r][c] ? "text" : "empty");
        }
}

TEST_F(Export, CaptionsComeFromTheListWithoutRegardToCase) {
    // Captions match field names without regard to case and the first match wins: "ID" names the
    // id field before the later "id" entry, and "other" matches no field.
    const xls::FieldCaptions captions = {
        {"ID", "编号"}, {"用时", "秒"}, {"id", "second match, unused"}, {"other", "x"}};
    const std::string file = path("captions.xls");
    dat_->ExportXLS(run(kRunsSQL), &captions, file, kTitle, true, true);
    expectRunsTable(Workbook::open(file).sheet(0), {"编号", "执行账号", "秒", "note"});
}

TEST_F(Export, EmptyResultGivesTheHeaderOnly) {
    const std::string file = path("empty.xls");
    // The filter matches no record, so only the header row is written.
    dat_->ExportXLS(run("select id, 账号 as 执行账号 from runs where id > 99"), nullptr, file,
                    kTitle, true, true);
    const Workbook wb = Workbook::open(file);
    const xls::Sheet& s = wb.sheet(0);
    EXPECT_EQ(s.rowCount(), 2);
    EXPECT_EQ(s.value(1, 1), CellValue{"id"});
    EXPECT_EQ(s.value(1, 2), CellValue{"执行账号"});
    // Three columns in the header row: the empty column A, then id and 执行账号.
    EXPECT_EQ(s.columnCount(1), 3);
    REQUIRE_XLRD();
    const auto sheets = xls_test::readWithXlrd(dir_, file);
    EXPECT_EQ(sheets.at(0).rows, 2);
    EXPECT_EQ(sheets.at(0).text(1, 2), "执行账号");
}

TEST_F(Export, WithoutHeaderRecordsStartInA1) {
    const std::string file = path("plain.xls");
    // An empty title gives the default name "Sheet1", and without a header the first record starts
    // in A1.
    dat_->ExportXLS(run(kRunsSQL), nullptr, file, "", true, false);
    const Workbook wb = Workbook::open(file);
    const xls::Sheet& s = wb.sheet(0);
    EXPECT_EQ(s.name(), "Sheet1");
    EXPECT_EQ(s.rowCount(), 3);
    EXPECT_EQ(s.value(0, 0), CellValue{"1"});
    EXPECT_EQ(s.value(1, 1), CellValue{"应用@10.0.0.5 — Grüße 😀"});
}

// Each case exports its titles one after another into a single file: a repeated title, or one like
// "a/b", falls back to the default name, and a literal "Sheet2" then becomes "Sheet3" because that
// name is already taken.
TEST_F(Export, SheetsFollowExportOrderAndRepeatedRangesGetTheDefaultName) {
    struct Case {
        std::vector<std::string> titles;
        std::vector<std::string> names;
    } cases[] = {
        {{kTitle, kTitle}, {kTitle, "Sheet2"}},
        {{"Slow_Report_20150301_20150331", "Slow_Report_20150401_20150430",
          "Slow_Report_20150501_20150531"},
         {"Slow_Report_20150301_20150331", "Slow_Report_20150401_20150430",
          "Slow_Report_20150501_20150531"}},
        {{"报表 😀", "a/b", "Sheet2"}, {"报表 😀", "Sheet2", "Sheet3"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = path("multi" + std::to_string(n++) + ".xls");
        for (const auto& t : c.titles) exportRuns(file, t);
        const Workbook wb = Workbook::open(file);
        ASSERT_EQ(wb.sheetCount(), c.names.size());
        // Appending leaves the first sheet active.
        EXPECT_EQ(wb.activeSheet(), 0u);
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(wb.sheet(i).name(), c.names[i]);
            expectRunsTable(wb.sheet(i), defaultHeader());
        }
        if (!xls_test::pythonHas("xlrd")) continue;
        const auto sheets = xls_test::readWithXlrd(dir_, file);
        ASSERT_EQ(sheets.size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(sheets[i].name, c.names[i]);
            EXPECT_EQ(sheets[i].text(2, 2), kRows[0][1]);
        }
    }
}

// The file tested, loaded and written is the name with ".xls"; a file under
// the name as typed with another extension is neither read nor touched.
TEST_F(Export, TheXlsFileIsTestedLoadedAndWrittenAndTheTypedNameLeftAlone) {
    // Each case gives the typed name, the file actually written, and which of the two exist
    // beforehand; for example "Q1.2015" is written as "Q1.xls", and "same.xls" is both at once.
    struct Case {
        std::string typed, written;
        bool typedExists, writtenExists;
    } cases[] = {
        {"out.txt", "out.xls", true, true},    {"Q1.2015", "Q1.xls", false, true},
        {"only.txt", "only.xls", true, false}, {"fresh", "fresh.xls", false, false},
        {"same.xls", "same.xls", true, true},
    };
    for (const Case& c : cases) {
        Workbook typed;
        typed.addSheet("typed").setCell(0, 0, "typed value");
        if (c.typedExists) typed.save(path(c.typed));
        // The old workbook is prepared only when the written file is a different file from the
        // typed one.
        if (c.writtenExists && c.written != c.typed) {
            Workbook old;
            old.addSheet("旧").setCell(0, 0, "old value");
            old.save(path(c.written));
        }
        const std::string typedBefore = c.typedExists ? xls_test::readFile(path(c.typed)) : "";
        exportRuns(path(c.typed));
        const Workbook wb = Workbook::open(path(c.written));
        // An existing written file is appended to, so it ends with two sheets; otherwise it holds
        // only the new one.
        ASSERT_EQ(wb.sheetCount(), c.writtenExists ? 2u : 1u) << c.typed;
        if (c.writtenExists) {
            EXPECT_EQ(wb.sheet(0).value(0, 0),
                      CellValue{c.written == c.typed ? "typed value" : "old value"})
                << c.typed;
        }
        EXPECT_EQ(wb.sheet(wb.sheetCount() - 1).name(), kTitle) << c.typed;
        // When the typed name is the written file it has just changed, so there is nothing to
        // compare it with.
        if (c.written == c.typed) continue;
        EXPECT_EQ(fs::exists(path(c.typed)), c.typedExists) << c.typed;
        if (c.typedExists) {
            EXPECT_EQ(xls_test::readFile(path(c.typed)), typedBefore) << c.typed;
        }
    }
}

// A symbolic link is written through: to its target, also one that does not
// exist yet; a loop of links is refused and left as it was.
TEST_F(Export, SymbolicLinksAreFollowedAndALoopIsRefused) {
    // The link points to a file that does not exist yet; the export creates that target and leaves
    // the link in place.
    fs::create_symlink("target-new.xls", path("dang.xls"));
    exportRuns(path("dang.xls"));
    EXPECT_TRUE(fs::is_symlink(path("dang.xls")));
    EXPECT_EQ(Workbook::open(path("target-new.xls")).sheetCount(), 1u);
    fs::create_directory(path("sub"));
    // sub/chain.xls resolves through ../dang.xls to target-new.xls, so this second export appends
    // a second sheet to the same target.
    fs::create_symlink("../dang.xls", path("sub/chain.xls"));  // a link to a link
    exportRuns(path("sub/chain.xls"));
    EXPECT_EQ(Workbook::open(path("target-new.xls")).sheetCount(), 2u);
    EXPECT_TRUE(fs::is_symlink(path("sub/chain.xls")));

    // a.xls and b.xls point to each other, and self.xls points to itself.
    fs::create_symlink("b.xls", path("a.xls"));
    fs::create_symlink("a.xls", path("b.xls"));
    fs::create_symlink("self.xls", path("self.xls"));
    for (const char* name : {"a.xls", "self.xls"}) {
        try {
            exportRuns(path(name));
            ADD_FAILURE() << "exported through a loop at " << name;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path(name)), std::string::npos) << what;
            EXPECT_NE(what.find("loop"), std::string::npos) << what;
        }
    }
    // The refused exports leave every link as it was.
    for (const char* name : {"a.xls", "b.xls", "self.xls"})
        EXPECT_TRUE(fs::is_symlink(path(name))) << name;
    EXPECT_EQ(fs::read_symlink(path("a.xls")), "b.xls");
}

// Texts longer than a cell holds are cut to 32,767 UTF-16 units (never
// inside a surrogate pair) and counted.
TEST_F(Export, TextsCutToWhatACellHoldsAreCounted) {
    const std::string exact(32767, 'x');
    // 32766 'y' fill units up to 32766; the emoji takes two UTF-16 units, which would straddle the
    // 32767 cut, so the whole pair and the 'z' are dropped, leaving 32766 'y'.
    const std::string longer = std::string(32766, 'y') + "😀z";  // the pair would straddle the cut
    dat_->conn.exec("CREATE TABLE long (a TEXT, b TEXT);");
    dat_->conn.exec("INSERT INTO long VALUES ('" + exact + "', '" + longer + "'), ('short', '" +
                    std::string(40000, 'w') + "');");
    const std::string file = path("long.xls");
    // ExportXLS returns how many texts it cut: the longer text and the 40000 'w', so 2, while the
    // exact 32767 fits uncut; the runs table that follows gives 0.
    EXPECT_EQ(dat_->ExportXLS(run("select a, b from long"), nullptr, file, kTitle, true, true), 2u);
    const Workbook wb = Workbook::open(file);
    EXPECT_EQ(wb.sheet(0).value(2, 1), CellValue{exact});
    EXPECT_EQ(wb.sheet(0).value(2, 2), CellValue{std::string(32766, 'y')});
    EXPECT_EQ(wb.sheet(0).value(3, 2), CellValue{std::string(32767, 'w')});
    EXPECT_EQ(dat_->ExportXLS(run(kRunsSQL), nullptr, file, kTitle, true, true), 0u);
}

// Builds a foreign workbook whose second sheet already bears kTitle, so the appended sheet must
// take the default name.
const char* kXlwtScript = R"PY(
import sys, xlwt
book = xlwt.Workbook(encoding="utf-8")
a = book.add_sheet("数据")
a.write(0, 0, "账号 😀")
a.write(1, 0, 42)
a.write(2, 0, False)
book.add_sheet(kTitle := "Slow_Report_20150301_20150331").write(0, 0, "same title")
book.save(sys.argv[1])
)PY";

TEST_F(Export, AppendingKeepsEverySheetOfWorkbooksFromOtherPrograms) {
    struct Source {
        std::string name;
        std::vector<std::string> sheets;  // old sheet names, then the new one
        int row, col;
        std::string kept;  // xlrd's text of that old cell
    };
    std::vector<Source> sources;
    const std::string lo = xls_test::sharedFile("fixtures/xls/libreoffice-two-sheets.xls");
    REQUIRE_SHARED_FIXTURE(lo);
    {
        fs::copy_file(lo, path("lo.xls"));
        // The LibreOffice file keeps two sheets; xlrd must still read "6.5" at row 2, column 2 of
        // the first one.
        sources.push_back({"lo.xls", {"月报", "Notes", kTitle}, 2, 2, "6.5"});
    }
    if (xls_test::pythonHas("xlwt")) {
        xls_test::runPython(dir_, kXlwtScript, {path("xlwt.xls")});
        // kTitle is already taken by the second sheet, so the new sheet is expected as "Sheet3".
        sources.push_back({"xlwt.xls", {"数据", kTitle, "Sheet3"}, 0, 0, "账号 😀"});
    }
    if (sources.empty()) GTEST_SKIP() << "no foreign workbook at hand";
    for (const Source& src : sources) {
        const std::string file = path(src.name);
        const Workbook before = Workbook::open(file);
        exportRuns(file);
        const Workbook after = Workbook::open(file);
        ASSERT_EQ(after.sheetCount(), src.sheets.size()) << src.name;
        // Each old sheet, but not the new last one, must keep every cell value it had before the
        // append.
        for (std::size_t i = 0; i + 1 < src.sheets.size(); ++i) {
            const xls::Sheet& a = after.sheet(i);
            const xls::Sheet& b = before.sheet(i);
            EXPECT_EQ(a.name(), src.sheets[i]);
            ASSERT_EQ(a.rowCount(), b.rowCount());
            for (int r = 0; r < b.rowCount(); ++r)
                for (int c = 0; c < b.columnCount(r); ++c)
                    EXPECT_EQ(a.value(r, c), b.value(r, c)) << src.name << " " << r << "," << c;
        }
        EXPECT_EQ(after.sheet(src.sheets.size() - 1).name(), src.sheets.back());
        expectRunsTable(after.sheet(src.sheets.size() - 1), defaultHeader());
        EXPECT_EQ(after.activeSheet(), 0u);
        if (!xls_test::pythonHas("xlrd")) continue;
        const auto sheets = xls_test::readWithXlrd(dir_, file);
        ASSERT_EQ(sheets.size(), src.sheets.size());
        for (std::size_t i = 0; i < src.sheets.size(); ++i)
            EXPECT_EQ(sheets[i].name, src.sheets[i]);
        EXPECT_EQ(sheets[0].text(src.row, src.col), src.kept) << src.name;
        EXPECT_EQ(sheets.back().text(1, 2), "执行账号");
    }
}

TEST_F(Export, FileThatIsNotAWorkbookIsRefusedAndLeftUntouched) {
    const std::string file = path("notes.xls");
    xls_test::writeFile(file, "账号,次数\nroot,42\n");
    // The folder's entries are counted so the test can check afterwards that the refusal left no
    // new file behind.
    const auto files = std::distance(fs::directory_iterator(dir_), {});
    try {
        exportRuns(file);
        ADD_FAILURE() << "exported into a text file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    EXPECT_EQ(xls_test::readFile(file), "账号,次数\nroot,42\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), files);
}

// Builds a recursive query of records rows with fields columns x, x + 1, and so on; for example
// rowsSQL(2, 3) yields (1, 2, 3) and (2, 3, 4).
std::string rowsSQL(int records, int fields) {
    std::string sql = "with recursive n(x) as (select 1 union all select x + 1 from n where x < " +
                      std::to_string(records) + ") select x";
    for (int i = 1; i < fields; ++i)
        sql += ", x + " + std::to_string(i) + " as f" + std::to_string(i);
    return sql + " from n";
}

TEST_F(Export, ResultTooLargeForASheetStopsBeforeWriting) {
    // With a header the table gains two rows (empty row 0 and the header) and one column (empty
    // A): 65534 + 2 = 65536 rows fit but 65535 + 2 do not, and 255 + 1 = 256 columns fit but 256 +
    // 1 do not; without a header 65536 records and 256 fields fit.
    struct Case {
        int records, fields;
        bool header, fits;
    } cases[] = {
        {65534, 1, true, true},   {65535, 1, true, false}, {65536, 1, false, true},
        {65537, 1, false, false}, {1, 255, true, true},    {1, 256, true, false},
        {1, 256, false, true},    {1, 257, false, false},
    };
    Workbook existing;
    existing.addSheet("kept").setCell(0, 0, "kept");
    existing.save(path("existing.xls"));
    const std::string before = xls_test::readFile(path("existing.xls"));
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.records) + "x" + std::to_string(c.fields);
        store::Query& q = run(rowsSQL(c.records, c.fields));
        // fetchAll makes recordCount cover every record, and first rewinds the query before the
        // export reads it.
        q.fetchAll();
        ASSERT_EQ(q.recordCount(), static_cast<std::size_t>(c.records));
        q.first();
        const std::string fresh = path("fresh-" + label + (c.header ? "h" : "") + ".xls");
        for (const std::string& file : {fresh, path("existing.xls")}) {
            // A fitting result is written only to the fresh file; the existing workbook is tried
            // only where a refusal is expected, and its bytes must stay the same.
            if (c.fits && file != fresh) continue;
            try {
                dat_->ExportXLS(q, nullptr, file, "", true, c.header);
                EXPECT_TRUE(c.fits) << label;
            } catch (const std::runtime_error& e) {
                EXPECT_FALSE(c.fits) << label << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(fs::exists(fresh), c.fits) << label;
        if (!c.fits) continue;
        const Workbook wb = Workbook::open(fresh);
        // Position of the last cell; for example 65534 records with a header end at row 65533 + 2
        // = 65535. Its first field is x = records, and the last field of the first record is 1 +
        // (fields - 1) = fields.
        const int lastRow = c.records - 1 + (c.header ? 2 : 0);
        const int lastCol = c.fields - 1 + (c.header ? 1 : 0);
        EXPECT_EQ(wb.sheet(0).value(lastRow, c.header ? 1 : 0),
                  CellValue{std::to_string(c.records)})
            << label;
        EXPECT_EQ(wb.sheet(0).value(c.header ? 2 : 0, lastCol), CellValue{std::to_string(c.fields)})
            << label;
    }
    EXPECT_EQ(xls_test::readFile(path("existing.xls")), before);
}

TEST_F(Export, ClosedQueryRaisesTheEngineErrorAndWritesNothing) {
    // With the query closed, the engine's own error must come through and no file may be created.
    dat_->qry.close();
    EXPECT_THROW(dat_->ExportXLS(dat_->qry, nullptr, path("closed.xls"), kTitle, true, true),
                 store::EngineError);
    EXPECT_FALSE(fs::exists(path("closed.xls")));
}

}  // namespace
