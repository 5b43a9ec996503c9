// Appending a sheet to existing workbooks: every record of the globals and
// of the old sheets and every other stream of the file kept, formats read
// back unchanged by xlrd, hostile workbooks refused or appended to at the
// cost of their size.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "store/uData.h"
#include "tests/support/xls_support.h"
#include "xls/biff.h"
#include "xls/workbook.h"

namespace {

namespace fs = std::filesystem;
using xls::CellValue;
using xls::Workbook;

constexpr const char* kTitle = "Slow_Report_20150301_20150331";

// An independent walk over the records of two files (before and after an
// append): prints "same" when every record of the globals and of each old
// sheet is unchanged (but for what an added sheet must change) and every
// other stream of the compound file holds the same bytes; else what differs.
const char* kSameScript = R"PY(
import sys, struct
from xlrd import compdoc

def streams(path):
    doc = compdoc.CompDoc(open(path, "rb").read(), logfile=open("/dev/null", "w"))
    return {d.name: doc.get_named_stream(d.name) for d in doc.dirlist if d.etype == 2}

def records(wb, pos):
    out, depth = [], 0
    while pos + 4 <= len(wb):
        t, n = struct.unpack("<HH", wb[pos:pos + 4])
        out.append((t, wb[pos + 4:pos + 4 + n]))
        pos += 4 + n
        depth += t == 0x0809
        depth -= t == 0x000A
        if depth == 0:
            break
    return out

def layout(path):
    s = streams(path)
    wb = s.pop("Workbook")
    glob = records(wb, 0)
    sheets = [(d[4:], struct.unpack("<I", d[:4])[0]) for t, d in glob if t == 0x0085]
    changed = {0x0085, 0x00FC, 0x003C, 0x00FF, 0x013D, 0x01AE}
    kept = [r for r in glob if r[0] not in changed]
    subs = [[(t, b"" if t == 0x020B else d) for t, d in records(wb, pos)] for _, pos in sheets]
    return s, kept, sheets, subs

bs, bk, bsheets, bsubs = layout(sys.argv[1])
as_, ak, asheets, asubs = layout(sys.argv[2])
problems = []
if bs != as_: problems.append("other streams differ: %s / %s" % (sorted(bs), sorted(as_)))
if bk != ak: problems.append("globals differ")
if [d for d, _ in bsheets] != [d for d, _ in asheets[:-1]] or len(asheets) != len(bsheets) + 1:
    problems.append("sheet entries differ")
if bsubs != asubs[:len(bsubs)]: problems.append("old sheets differ")
print("\n".join(problems) or "same")
)PY";

// What xlrd reads of the formats of a file's first n sheets: fonts, number
// formats, cell styles, XFs, column widths, row heights and each cell's
// value and format.
const char* kFormatsScript = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print([(f.name, f.height, f.bold, f.italic, f.colour_index, f.underline_type) for f in book.font_list])
print(sorted((k, v.format_str) for k, v in book.format_map.items()))
print(sorted(book.style_name_map.items()))
print([(x.font_index, x.format_key, x.parent_style_index, x.is_style,
        x.alignment.hor_align, x.border.top_line_style) for x in book.xf_list])
for sh in book.sheets()[:int(sys.argv[2])]:
    print(sh.name, sh.defcolwidth, sh.standardwidth)
    print(sorted((c, i.width, i.hidden, i.xf_index) for c, i in sh.colinfo_map.items()))
    print(sorted((r, i.height, i.xf_index) for r, i in sh.rowinfo_map.items()))
    for r in range(sh.nrows):
        print([(c.ctype, c.value, c.xf_index) for c in sh.row(r)])
)PY";

// A workbook of python3-xlwt with formulas (one across sheets), formats and
// a column width.
const char* kXlwtFormulaScript = R"PY(
import sys, xlwt
book = xlwt.Workbook(encoding="utf-8")
calc = book.add_sheet("Calc")
calc.write(0, 0, 21)
calc.write(0, 1, xlwt.Formula("A1*2"))
calc.write(1, 0, 0.25, xlwt.easyxf("font: bold on, colour red; align: horiz center",
                                    num_format_str="0.00%"))
calc.write(2, 0, "账号 😀", xlwt.easyxf("font: italic on; borders: top thin"))
calc.col(0).width = 6000
other = book.add_sheet("Other")
other.write(0, 0, xlwt.Formula("Calc!A1+1"))
book.save(sys.argv[1])
)PY";

class Append : public xls_test::TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        dat_ = std::make_unique<Tdat>(dir_ / "log.mdb");
        dat_->DataModuleCreate();
        dat_->conn.exec(
            "CREATE TABLE runs (id INTEGER, 账号 TEXT);"
            "INSERT INTO runs VALUES (1, 'root@localhost'), (2, '应用 😀'), (3, 'root@localhost');");
        dat_->qry.setSQL("select id, 账号 from runs order by id");
        dat_->qry.open();
    }
    void TearDown() override {
        dat_.reset();
        TempDir::TearDown();
    }

    void exportTo(const std::string& file) {
        dat_->ExportXLS(dat_->qry, nullptr, file, kTitle, true, true);
    }
    // The shared fixture copied into the temporary folder, or empty when absent.
    std::string copied(const std::string& rel, const std::string& name) {
        const std::string f = xls_test::sharedFile(rel);
        if (!fs::exists(f)) return {};
        fs::copy_file(f, path(name));
        return path(name);
    }
    std::string python(const std::string& script, const std::vector<std::string>& args) {
        return xls_test::runPython(dir_, script, args);
    }

    // Appends to file and checks that the old workbook is kept whole and the
    // new sheet holds the runs.
    void expectKeptWhole(const std::string& file, std::size_t oldSheets,
                         const std::string& name = kTitle) {
        fs::copy_file(file, path("before.xls"), fs::copy_options::overwrite_existing);
        const std::string formats = python(kFormatsScript, {file, std::to_string(oldSheets)});
        exportTo(file);
        EXPECT_EQ(python(kSameScript, {path("before.xls"), file}), "same\n");
        EXPECT_EQ(python(kFormatsScript, {file, std::to_string(oldSheets)}), formats);
        const auto sheets = xls_test::readWithXlrd(dir_, file);
        ASSERT_EQ(sheets.size(), oldSheets + 1);
        EXPECT_EQ(sheets.back().name, name);
        EXPECT_EQ(sheets.back().text(1, 2), "账号");
        EXPECT_EQ(sheets.back().text(3, 2), "应用 😀");
        EXPECT_EQ(sheets.back().text(4, 2), "root@localhost");
        const Workbook wb = Workbook::open(file);
        EXPECT_EQ(wb.sheet(oldSheets).value(2, 1), CellValue{"1"});
    }

    std::unique_ptr<Tdat> dat_;
};

TEST_F(Append, LibreOfficeWorkbookKeepsEveryRecordFormatAndStream) {
    REQUIRE_XLRD();
    REQUIRE_SHARED_FIXTURE(xls_test::sharedFile("fixtures/xls/libreoffice-two-sheets.xls"));
    const std::string file = copied("fixtures/xls/libreoffice-two-sheets.xls", "lo.xls");
    expectKeptWhole(file, 2);
    const auto sheets = xls_test::readWithXlrd(dir_, file);
    EXPECT_EQ(sheets[0].text(2, 2), "6.5");  // the formula's result
    expectKeptWhole(file, 3, "Sheet4");      // and once more, onto our own append
}

TEST_F(Append, XlwtWorkbookKeepsItsFormulasAndFormats) {
    REQUIRE_XLRD();
    if (!xls_test::pythonHas("xlwt")) GTEST_SKIP() << "python3-xlwt absent";
    const std::string file = path("formula.xls");
    python(kXlwtFormulaScript, {file});
    expectKeptWhole(file, 2);
}

TEST_F(Append, WorkbookWithAnEmptyStringTableGetsOurStringsReadable) {
    REQUIRE_XLRD();
    if (!xls_test::pythonHas("xlwt")) GTEST_SKIP() << "python3-xlwt absent";
    const std::string file = path("numbers.xls");
    python(
        "import sys, xlwt\nb = xlwt.Workbook()\nb.add_sheet('N').write(0, 0, 1)\n"
        "b.save(sys.argv[1])\n",
        {file});
    expectKeptWhole(file, 1);
}

TEST_F(Append, OurOwnWorkbookGrowsBySheetsSharingItsStringTable) {
    REQUIRE_XLRD();
    const std::string file = path("own.xls");
    exportTo(file);
    for (std::size_t n = 1; n < 4; ++n) expectKeptWhole(file, n, "Sheet" + std::to_string(n + 1));
    const Workbook wb = Workbook::open(file);
    ASSERT_EQ(wb.sheetCount(), 4u);
    EXPECT_EQ(wb.sheet(3).name(), "Sheet4");
    EXPECT_EQ(wb.activeSheet(), 0u);
}

// Sheets whose entries name one substream: it is copied once, so the file
// grows by the new sheet only.
TEST_F(Append, SheetsSharingASubstreamCostTheirSizeAndAreKept) {
    const struct {
        const char* name;
        std::size_t sheets;  // entries before the append
    } cases[] = {{"sheets-8000.xls", 8000}, {"shared-substream.xls", 8}, {"chart-sheet.xls", 3}};
    int found = 0;
    for (const auto& c : cases) {
        const std::string file = copied(std::string("fixtures/hostile/") + c.name, c.name);
        if (file.empty()) continue;
        ++found;
        const auto before = fs::file_size(file);
        exportTo(file);
        EXPECT_LT(fs::file_size(file), before + 64 * 1024) << c.name;
        const Workbook wb = Workbook::open(file);
        EXPECT_EQ(wb.sheet(wb.sheetCount() - 1).value(1, 2), CellValue{"账号"}) << c.name;
        if (!xls_test::pythonHas("xlrd")) continue;
        const std::string entries = python(R"PY(
import sys, struct
from xlrd import compdoc
wb = compdoc.CompDoc(open(sys.argv[1], "rb").read(), logfile=open("/dev/null", "w")).get_named_stream("Workbook")
pos, kinds = 0, []
while True:
    t, n = struct.unpack("<HH", wb[pos:pos + 4])
    if t == 0x0085: kinds.append(wb[pos + 9])
    if t == 0x000A: break
    pos += 4 + n
print(len(kinds), kinds.count(2))
)PY",
                                           {file});
        const std::string charts = std::string(c.name) == "chart-sheet.xls" ? "1" : "0";
        EXPECT_EQ(entries, std::to_string(c.sheets + 1) + " " + charts + "\n") << c.name;
    }
    if (found == 0) REQUIRE_SHARED_FIXTURE(xls_test::sharedFile("fixtures/hostile"));
}

TEST_F(Append, CellOutsideTheSheetIsRefusedNamingTheFileAndNothingIsWritten) {
    REQUIRE_SHARED_FIXTURE(xls_test::sharedFile("fixtures/hostile/cell-column-3990.xls"));
    const std::string file = copied("fixtures/hostile/cell-column-3990.xls", "column.xls");
    const std::string before = xls_test::readFile(file);
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0)
                Workbook::open(file);
            else
                exportTo(file);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(file), std::string::npos) << what;
            EXPECT_NE(what.find("cell (1792, 3990) lies outside a worksheet"), std::string::npos)
                << what;
        }
    }
    EXPECT_EQ(xls_test::readFile(file), before);
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(BiffStream, CellOutsideTheSheetRaisesTheReadersOwnError) {
    const std::string f = xls_test::sharedFile("fixtures/hostile/cell-column-3990.stream");
    REQUIRE_SHARED_FIXTURE(f);
    const std::string bytes = xls_test::readFile(f);
    const std::vector<std::uint8_t> stream(bytes.begin(), bytes.end());
    EXPECT_THROW(xls::biff::readStream(stream), std::runtime_error);
}

}  // namespace
