// The reader on hand-made record streams: every cell record it knows, shared
// strings with rich-text runs, phonetic blocks and CONTINUE splits, chart
// sheets and embedded charts skipped, Excel 5 and encrypted workbooks refused,
// damaged streams (overlapping sheets, cells outside the sheet, short
// records) refused with the reader's own error; an append to a hand-made
// stream moves the stream positions its INDEX records hold and keeps the
// other streams and storages of the file.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "tests/support/xls_support.h"
#include "xls/biff.h"
#include "xls/biff_append.h"
#include "xls/compound.h"
#include "xls/workbook.h"

namespace {

using xls::CellError;
using xls::CellValue;
using Bytes = std::string;

// Writes the low 16 bits of v as two bytes, low byte first; u16(0x1234) gives 0x34 then 0x12, and
// bits above 16 are dropped.
Bytes u16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// Four little-endian bytes: the low half through u16 first, then the high half.
Bytes u32(std::uint32_t v) {
    return u16(v & 0xFFFF) + u16(v >> 16);
}
// Copies the double's eight bytes in host order, which is the stream's little-endian order only on
// a little-endian machine.
Bytes f64(double d) {
    Bytes b(8, '\0');
    std::memcpy(b.data(), &d, 8);
    return b;
}
// Each int is cut to one char, so raw({0x2A, 1}) is the two bytes 0x2A and 0x01.
Bytes raw(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<char>(x));
    return b;
}
// A record as the reader walks it: 16-bit type, 16-bit data length, then the data, so every record
// is 4 bytes longer than its data.
Bytes rec(unsigned type, const Bytes& data) {
    return u16(type) + u16(data.size()) + data;
}
// A 20-byte BOF record (4 header and 16 data); version 0x0600 or 0x0500 picks BIFF8 or Excel 5,
// and type 0x0005, 0x0010 or 0x0020 opens the globals, a worksheet or a chart. The append test
// below counts on this size.
Bytes bof(unsigned version, unsigned type) {
    return rec(0x0809, u16(version) + u16(type) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6));
}
// A 4-byte record with no data that closes the current substream.
Bytes eof() {
    return rec(0x000A, "");
}
// UTF-16 code units, low byte first, with no terminator; a character outside the BMP gives two
// units.
Bytes wide(const char16_t* s) {
    Bytes b;
    for (; *s; ++s) b += u16(*s);
    return b;
}
// The 6-byte prefix every cell record here starts with: row, column, then format index 15.
Bytes cell(unsigned r, unsigned c) {
    return u16(r) + u16(c) + u16(15);
}
// n is written as the character count as given and is not taken from s, so the caller must count
// UTF-16 units; option byte 1 marks the characters as 16-bit.
Bytes label(unsigned r, unsigned c, const char16_t* s, std::size_t n) {
    return rec(0x0204, cell(r, c) + u16(n) + raw({1}) + wide(s));
}
// A FORMULA record whose 8-byte value is the cached result the reader reports; the flags, the
// reserved field and the three-byte expression after it stay fixed.
Bytes formula(unsigned r, unsigned c, const Bytes& value) {
    return rec(0x0006, cell(r, c) + value + u16(0) + u32(0) + u16(3) + raw({0x1E, 0x01, 0x00}));
}
// A non-numeric FORMULA result: kind in the first byte, value in the third, and 0xFFFF in the last
// two so the eight bytes are not read as a double. As the cells test expects, kind 0 is text in a
// following STRING record, 1 a boolean, 2 an error code and 3 empty text.
Bytes special(unsigned kind, unsigned v) {
    return Bytes{static_cast<char>(kind), 0, static_cast<char>(v), 0, 0, 0} + u16(0xFFFF);
}

// Five strings, which row 0 of sheet A reads through indexes 0 to 4; each string starts with its
// character count and an option byte.
Bytes sharedStrings() {
    Bytes sst = u32(6) + u32(5);
    // Option 0: "plain" in 8-bit characters.
    sst += u16(5) + raw({0}) + "plain";
    // Option 8 adds a run count after the option byte and, after the characters, 4 bytes per run,
    // here two runs in the two u32 values that the reader must skip.
    sst += u16(4) + raw({8}) + u16(2) + "rich" + u32(0x00010000) + u32(0x00020002);  // 2 runs
    // Option 5 is 16-bit characters with a phonetic block: its size (6) comes before the
    // characters and its 6 bytes after them, and the reader must step over both.
    sst += u16(2) + raw({5}) + u32(6) + wide(u"漢字") + Bytes(6, 'P');  // phonetic block
    // Five characters are declared but only "abc" fits before the record ends; the last two come
    // in the first CONTINUE record.
    sst += u16(5) + raw({0}) + "abc";                                   // runs on below
    // A string that goes on in a CONTINUE record begins with a new option byte; 1 makes the rest
    // 16-bit, so the cell reads "abc中文" with mixed widths.
    Bytes more = raw({1}) + wide(u"中文");                              // option byte again
    // "end" declares one rich-text run whose 4 bytes lie only in the second CONTINUE record.
    more += u16(3) + raw({8}) + u16(1) + "end";  // its run in the next record
    const Bytes last = u32(7);
    // The SST record followed by two CONTINUE records, so the reader must join three records to
    // read the table.
    return rec(0x00FC, sst) + rec(0x003C, more) + rec(0x003C, last);
}

// The records are laid out so that each cell of the expected table in the test below comes from
// one record kind, and the embedded chart adds a cell that must not show.
Bytes worksheetA() {
    Bytes s = bof(0x0600, 0x0010) + rec(0x0200, u32(0) + u32(8) + u16(0) + u16(5) + u16(0));
    // Five LABELSST records: cell (0,i) names string i of the shared table.
    for (unsigned i = 0; i < 5; ++i) s += rec(0x00FD, cell(0, i) + u32(i));
    s += label(1, 0, u"label 中", 7);
    // RK low bits 2 mean the upper 30 bits hold an integer: 123 << 2 | 2 reads back as 123.0.
    s += rec(0x027E, cell(2, 0) + u32((123u << 2) | 2));  // integer RK
    // Low bits 3 add a division by 100, so 123 becomes 1.23.
    s += rec(0x027E, cell(2, 1) + u32((123u << 2) | 3));  // integer / 100
    // Low bits 0 mean the 30 bits are the top of a double whose lower 32 bits are zero.
    s += rec(0x027E, cell(2, 2) + u32(0x3FF80000u));      // 1.5 as upper bits
    // MULRK: row 3, first column 1, three (format, RK) pairs, then last column 3, giving (3,1)=1,
    // (3,2)=2 and (3,3)=-0.5.
    s += rec(0x00BD, u16(3) + u16(1) + u16(15) + u32((1u << 2) | 2) + u16(15) + u32((2u << 2) | 2) +
                         u16(15) + u32(0xBFE00000u) + u16(3));  // MULRK
    s += rec(0x0203, cell(4, 0) + f64(-0.0075));
    // BOOLERR with flag 0 is a boolean, so value 1 reads as true.
    s += rec(0x0205, cell(5, 0) + raw({1, 0}));
    // Flag 1 makes the same value byte an error code, here 0x2A.
    s += rec(0x0205, cell(5, 1) + raw({0x2A, 1}));
    s += formula(6, 0, f64(6.5));
    // The text result is not in the FORMULA record; it follows in a STRING record of 4 8-bit
    // characters.
    s += formula(6, 1, special(0, 0)) + rec(0x0207, u16(4) + raw({0}) + "text");
    s += formula(6, 2, special(1, 1));
    s += formula(6, 3, special(2, 0x07));
    s += formula(6, 4, special(3, 0));                               // empty text
    // The chart substream nested in the sheet holds a label at (9,9) that the test requires to
    // stay empty, so the reader must skip to the chart's own EOF without ending sheet A.
    s += bof(0x0600, 0x0020) + label(9, 9, u"chart", 5) + eof();     // embedded chart
    s += rec(0x0201, cell(7, 0));                                    // BLANK
    // MULBLANK: row 7, first column 1, two format indexes, last column 2; blanks leave (7,0) to
    // (7,2) empty.
    s += rec(0x00BE, u16(7) + u16(1) + u16(15) + u16(15) + u16(2));  // MULBLANK
    return s + eof();
}

// Globals naming sheets A, a chart sheet and hidden sheet B (active).
Bytes workbookStream() {
    // Built once so the globals can take its size for the sheet positions.
    const Bytes a = worksheetA();
    const Bytes chart = bof(0x0600, 0x0020) + eof();
    const Bytes b = bof(0x0600, 0x0010) + label(0, 0, u"b", 1) + eof();
    // BOUNDSHEET positions count from the start of the whole stream, so they depend on the size of
    // the globals; no record length depends on base, so the size is the same for every base.
    const auto globals = [&](std::uint32_t base) {
        Bytes g = bof(0x0600, 0x0005);
        // WINDOW1: its active-tab field holds 2, the third entry (B); with the chart sheet
        // dropped, B becomes sheet 1, which the test expects as activeSheet().
        g += rec(0x003D, u16(0) + u16(0) + u16(100) + u16(100) + u16(0x38) + u16(2) + u16(0) +
                             u16(1) + u16(600));
        // BOUNDSHEET: absolute position, visibility byte, type byte, name length, option byte,
        // name; here a visible worksheet "A" in 8-bit characters.
        g += rec(0x0085, u32(base) + raw({0, 0, 1, 0}) + "A");
        // Type byte 2 makes this a chart sheet, which the reader leaves out, so only two sheets
        // are counted.
        g += rec(0x0085, u32(base + a.size()) + raw({0, 2, 6, 0}) + "Chart1");
        // Visibility 1 hides the sheet; the name is 2 units in 16-bit characters (option 1).
        g += rec(0x0085, u32(base + a.size() + chart.size()) + raw({1, 0, 2, 1}) + wide(u"乙B"));
        return g + sharedStrings() + eof();
    };
    // g is built with base 0 only for its size; the second call places the sheets right after the
    // globals.
    const Bytes g = globals(0);
    return globals(g.size()) + a + chart + b;
}

// Tests that go through the compound-file layer: save wraps a hand-made stream into made.xls in
// the fixture's temporary folder.
class HandMadeStream : public xls_test::TempDir {
  protected:
    std::string save(const Bytes& stream) {
        const std::string file = path("made.xls");
        xls::writeWorkbookStream(file, std::vector<std::uint8_t>(stream.begin(), stream.end()));
        return file;
    }
};

// Reads every record kind through a real file, the whole path that Workbook::open takes.
TEST_F(HandMadeStream, EveryKnownRecordGivesItsValue) {
    const xls::Workbook wb = xls::Workbook::open(save(workbookStream()));
    ASSERT_EQ(wb.sheetCount(), 2u);
    const xls::Sheet& a = wb.sheet(0);
    EXPECT_EQ(a.name(), "A");
    EXPECT_FALSE(a.hidden());
    EXPECT_EQ(wb.sheet(1).name(), "乙B");
    EXPECT_TRUE(wb.sheet(1).hidden());
    EXPECT_EQ(wb.activeSheet(), 1u);
    EXPECT_EQ(wb.sheet(1).value(0, 0), CellValue{"b"});
    const std::tuple<int, int, CellValue> cells[] = {
        {0, 0, "plain"},
        {0, 1, "rich"},
        {0, 2, "漢字"},
        {0, 3, "abc中文"},
        {0, 4, "end"},
        {1, 0, "label 中"},
        {2, 0, 123.0},
        {2, 1, 1.23},
        {2, 2, 1.5},
        {3, 1, 1.0},
        {3, 2, 2.0},
        {3, 3, -0.5},
        {4, 0, -0.0075},
        {5, 0, true},
        {5, 1, CellError{0x2A}},
        {6, 0, 6.5},
        {6, 1, "text"},
        {6, 2, true},
        {6, 3, CellError{0x07}},
        {6, 4, CellValue{}},
        {7, 0, CellValue{}},
        {7, 1, CellValue{}},
        {9, 9, CellValue{}},
    };
    // Each expected cell is reported by its row and column on mismatch.
    for (const auto& [r, c, v] : cells) EXPECT_EQ(a.value(r, c), v) << r << "," << c;
    // Row 7 holds only blanks and row 9 belongs to the skipped chart, so the count stops after row
    // 6 and does not follow the DIMENSIONS record's 8.
    EXPECT_EQ(a.rowCount(), 7);
}

// A workbook protected by a password to open: FILEPASS (RC4) in the globals,
// one sheet that would read fine.
Bytes encrypted() {
    // FILEPASS with filler key data; the sheet after it is well formed, so only this record can
    // make the reader refuse.
    const Bytes filePass = rec(0x002F, u16(1) + u16(1) + u16(1) + Bytes(48, '\x5A'));
    const auto globals = [&](std::uint32_t sheetAt) {
        return bof(0x0600, 0x0005) + filePass +
               rec(0x0085, u32(sheetAt) + raw({0, 0, 1, 0}) + "A") + eof();
    };
    const Bytes g = globals(0);
    return globals(g.size()) + bof(0x0600, 0x0010) + label(0, 0, u"x", 1) + eof();
}

// Writes a compound file with one stream of the given name.
void writeCompound(const std::string& file, const char* stream, const Bytes& data) {
    // gsf_init must run before any libgsf call; the child stream is closed before the root so the
    // root's close can write the directory, and only then are the objects released.
    gsf_init();
    GsfOutput* sink = gsf_output_stdio_new(file.c_str(), nullptr);
    // ASSERT_NE leaves this void function on failure, so nothing is written to a null sink.
    ASSERT_NE(sink, nullptr);
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    GsfOutput* child = gsf_outfile_new_child(root, stream, FALSE);
    gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data()));
    gsf_output_close(child);
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(child);
    g_object_unref(root);
    g_object_unref(sink);
}

// Each case gives the stream name, its bytes and a phrase the error must contain.
TEST_F(HandMadeStream, OlderAndOtherCompoundFilesAreRefusedWithTheReason) {
    // A BIFF5 globals BOF and EOF only.
    const Bytes biff5 = bof(0x0500, 0x0005) + eof();
    const struct {
        const char* stream;
        Bytes data;
        const char* reason;
    } cases[] = {
        {"Book", biff5, "Excel 5.0/95"},
        {"Workbook", biff5, "BIFF8"},
        {"WordDocument", "text", "no workbook stream"},
        {"Workbook", raw({0x09, 0x08, 0x10}), "damaged"},
        {"Workbook", rec(0x0809, raw({0x00, 0x06})), "no worksheet"},
        {"Workbook", encrypted(), "encrypted"},
    };
    for (const auto& c : cases) {
        // Every case writes the same path, so each writeCompound replaces the previous file.
        const std::string file = path("other.xls");
        writeCompound(file, c.stream, c.data);
        try {
            xls::Workbook::open(file);
            ADD_FAILURE() << c.stream << " opened";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // The message must name the file as well as the reason.
            EXPECT_NE(what.find(file), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

// A workbook stream naming one sheet entry per position in `at`, counted
// from the start of `sheets` (a negative one is position 0, in the globals).
std::vector<std::uint8_t> streamOf(const std::vector<long>& at, const Bytes& sheets) {
    // Built twice, as in workbookStream, so entries can be counted from the end of the globals; a
    // negative entry is written as position 0, which lies inside the globals.
    const auto globals = [&](std::uint32_t base) {
        Bytes g = bof(0x0600, 0x0005);
        for (long a : at)
            g += rec(0x0085, u32(a < 0 ? 0 : base + static_cast<std::uint32_t>(a)) +
                                 raw({0, 0, 1, 0}) + "S");
        return g + eof();
    };
    const Bytes whole = globals(globals(0).size()) + sheets;
    return {whole.begin(), whole.end()};
}

// Goes straight to the stream reader, without a compound file, so each case gets its stream
// exactly as built.
TEST(DamagedStream, IsRefusedWithTheReadersErrorAndTheReason) {
    const Bytes number = rec(0x0203, cell(0, 0) + f64(1));
    // A sheet holding a nested chart substream, whose BOF lies 38 bytes in (20 for the BOF, 18 for
    // the NUMBER record).
    const Bytes withChart = bof(0x0600, 0x0010) + number + bof(0x0600, 0x0020) + eof() + eof();
    const long nested = static_cast<long>(bof(0x0600, 0x0010).size() + number.size());
    // A 42-byte sheet: BOF 20, NUMBER 18, EOF 4.
    const Bytes sheet = bof(0x0600, 0x0010) + number + eof();
    // Wraps one record into an otherwise well-formed worksheet.
    const auto one = [](const Bytes& body) { return bof(0x0600, 0x0010) + body + eof(); };
    const struct {
        const char* what;
        std::vector<long> at;
        Bytes sheets;
        const char* reason;
    } cases[] = {
        {"entry inside another sheet", {0, nested}, withChart, "two sheets overlap"},
        {"sheet running into the next",
         {0, static_cast<long>(sheet.size()) - 4},
         sheet + sheet,
         "overlap"},
        {"sheet in the globals", {-1}, sheet, "inside the workbook globals"},
        {"sheet past the end", {1000}, sheet, "past the end"},
        {"sheet without EOF", {0}, bof(0x0600, 0x0010) + number, "no EOF"},
        {"sheet without EOF, the next past the end",
         {0, 1000},
         bof(0x0600, 0x0010) + number,
         "no EOF"},
        {"column 256", {0}, one(rec(0x0203, cell(0, 256) + f64(1))), "(0, 256) lies outside"},
        {"MULRK past column 255",
         {0},
         one(rec(0x00BD, u16(1) + u16(255) + Bytes(12, '\0') + u16(256))),
         "(1, 256) lies outside"},
        {"string without a table", {0}, one(rec(0x00FD, cell(0, 0) + u32(0))), "string index"},
        {"record past the end",
         {0},
         bof(0x0600, 0x0010) + u16(0x0203) + u16(100) + "abcd",
         "past the end"},
        {"short NUMBER", {0}, one(rec(0x0203, cell(0, 0) + u16(1))), "record too short"},
        {"long LABEL length",
         {0},
         one(rec(0x0204, cell(0, 0) + u16(60000) + raw({1}) + "ab")),
         "record too short"},
    };
    // A case passes only when reading throws std::runtime_error with the reason; any other
    // std::exception, such as a std::out_of_range from a bounds-checked access, fails the case.
    for (const auto& c : cases) {
        try {
            xls::biff::readStream(streamOf(c.at, c.sheets));
            ADD_FAILURE() << c.what << ": read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << c.what << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": not the reader's error: " << e.what();
        }
    }
    // Entries naming one substream share it.
    const xls::Workbook wb = xls::biff::readStream(streamOf({0, 0, 0}, sheet));
    ASSERT_EQ(wb.sheetCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(wb.sheet(i).value(0, 0), CellValue{1.0});
}

// Little-endian read through at(), so a position past the end throws instead of reading outside;
// the top byte is widened to 32 bits before the 24-bit shift so a byte of 128 or more doesn't
// overflow int.
std::uint32_t u32At(const std::vector<std::uint8_t>& s, std::size_t at) {
    return s.at(at) | (s.at(at + 1) << 8) | (s.at(at + 2) << 16) |
           (std::uint32_t{s.at(at + 3)} << 24);
}
// The record type of the record header at position at.
unsigned typeAt(const std::vector<std::uint8_t>& s, std::size_t at) {
    return s.at(at) | (s.at(at + 1) << 8);
}

TEST(AppendToStream, IndexRecordsFollowTheirSheets) {
    // Two sheets, each: BOF, INDEX (DEFCOLWIDTH and DBCELL positions),
    // DEFCOLWIDTH, a cell, DBCELL, EOF.  A sheet is 20 + 24 + 6 + 18 + 8 + 4 bytes.
    const auto sheetAt = [](std::uint32_t at) {
        // DEFCOLWIDTH follows the 20-byte BOF and the 24-byte INDEX; DBCELL follows the 6-byte
        // DEFCOLWIDTH and the 18-byte NUMBER, so a sheet starting at 0 has them at 44 and 68 and
        // is 80 bytes long.
        const std::uint32_t defColWidth = at + 20 + 24;
        const std::uint32_t dbCell = defColWidth + 6 + 18;
        // INDEX data: a reserved u32, first row 0, last row plus one 1, then the DEFCOLWIDTH
        // position and one DBCELL position, both absolute in the stream.
        return bof(0x0600, 0x0010) +
               rec(0x020B, u32(0) + u32(0) + u32(1) + u32(defColWidth) + u32(dbCell)) +
               rec(0x0055, u16(8)) + rec(0x0203, cell(0, 0) + f64(1)) + rec(0x00D7, u32(24)) +
               eof();
    };
    const auto globals = [](std::uint32_t first, std::uint32_t second) {
        return bof(0x0600, 0x0005) + rec(0x0085, u32(first) + raw({0, 0, 1, 0}) + "A") +
               rec(0x0085, u32(second) + raw({0, 0, 1, 0}) + "B") + eof();
    };
    // Entry positions don't change the size of the globals, so zeros serve to measure it.
    const std::uint32_t g = static_cast<std::uint32_t>(globals(0, 0).size());
    const std::uint32_t size = static_cast<std::uint32_t>(sheetAt(0).size());
    const Bytes whole = globals(g, g + size) + sheetAt(g) + sheetAt(g + size);
    const std::vector<std::uint8_t> in(whole.begin(), whole.end());

    xls::Workbook cells;
    cells.addSheet().setCell(0, 0, "new");
    // The new sheet's cells come from a separate in-memory workbook; appendSheet returns the new
    // stream and the sheet name it used.
    const xls::biff::Appended out = xls::biff::appendSheet(in, cells.sheet(0), "C");
    EXPECT_EQ(out.sheetName, "C");
    const xls::Workbook wb = xls::biff::readStream(out.stream);
    ASSERT_EQ(wb.sheetCount(), 3u);
    EXPECT_EQ(wb.sheet(1).value(0, 0), CellValue{1.0});
    EXPECT_EQ(wb.sheet(2).value(0, 0), CellValue{"new"});
    // Each old sheet's INDEX names its own DEFCOLWIDTH and DBCELL where they now lie.
    std::size_t found = 0;
    // Walks the stream record by record: each step skips the 4-byte header plus the length stored
    // in it.
    for (std::size_t pos = 0; pos + 4 <= out.stream.size();
         pos += 4 + (out.stream[pos + 2] | (out.stream[pos + 3] << 8))) {
        if (typeAt(out.stream, pos) != 0x020B) continue;
        ++found;
        // Data starts at pos + 4 and the DEFCOLWIDTH field is the fourth u32; since DEFCOLWIDTH
        // directly follows the 24-byte INDEX, it must point at pos + 24 wherever the sheet now
        // lies.
        EXPECT_EQ(u32At(out.stream, pos + 4 + 12), pos + 24) << pos;
        EXPECT_EQ(typeAt(out.stream, u32At(out.stream, pos + 4 + 12)), 0x0055u);
        EXPECT_EQ(typeAt(out.stream, u32At(out.stream, pos + 4 + 16)), 0x00D7u);
    }
    // Only the two old sheets hold INDEX records, so the appended sheet adds none.
    EXPECT_EQ(found, 2u);
}

// A compound file with the hand-made workbook, a storage with a class id
// holding a large stream and a nested storage, and a small stream.
void writeRichCompound(const std::string& file, const Bytes& workbook) {
    gsf_init();
    // Fixed class ids, for the root and the storage, that the listing must find unchanged after
    // the append.
    const guint8 rootId[16] = {0x20, 0x08, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const guint8 storeId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GsfOutput* sink = gsf_output_stdio_new(file.c_str(), nullptr);
    ASSERT_NE(sink, nullptr);
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), rootId);
    // Writes one whole stream into parent and releases it; the parent stays open.
    const auto put = [](GsfOutfile* parent, const char* name, const Bytes& data) {
        GsfOutput* child = gsf_outfile_new_child(parent, name, FALSE);
        gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data()));
        gsf_output_close(child);
        g_object_unref(child);
    };
    put(root, "\x05SummaryInformation", "summary");
    put(root, "Workbook", workbook);
    GsfOutput* store = gsf_outfile_new_child(root, "Objects", TRUE);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(store), storeId);
    // 5000 bytes lie above the 4096-byte cutoff below which a compound file keeps streams in its
    // mini stream, while "summary" and "tiny" lie below it, so both kinds of stream must survive.
    put(GSF_OUTFILE(store), "data", Bytes(5000, 'd'));
    GsfOutput* inner = gsf_outfile_new_child(GSF_OUTFILE(store), "inner", TRUE);
    put(GSF_OUTFILE(inner), "small", "tiny");
    // The nested storage is closed before its parent and the parent before the root, so each
    // directory is complete when written.
    gsf_output_close(inner);
    gsf_output_close(store);
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(inner);
    g_object_unref(store);
    g_object_unref(root);
    g_object_unref(sink);
}

// What a compound file holds: "path=bytes" per stream, "path{class id}" per
// storage, in order.
std::string compoundContents(GsfInfile* dir, const std::string& prefix) {
    // Lists entries in libgsf's child order, so two listings match only when names, order, class
    // ids and stream bytes all do.
    std::string out;
    guint8 id[16];
    // The 16 class-id bytes go in raw, so the braces may hold any byte value.
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), id))
        out += prefix + "{" + Bytes(reinterpret_cast<const char*>(id), 16) + "}\n";
    for (int i = 0; i < gsf_infile_num_children(dir); ++i) {
        GsfInput* child = gsf_infile_child_by_index(dir, i);
        const std::string name = prefix + "/" + gsf_infile_name_by_index(dir, i);
        // A non-negative child count is taken as a storage, so an empty storage still gives its
        // class-id line.
        if (gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            out += compoundContents(GSF_INFILE(child), name);
        } else if (name != "/Workbook") {
            Bytes data(static_cast<std::size_t>(gsf_input_size(child)), '\0');
            gsf_input_read(child, data.size(), reinterpret_cast<guint8*>(data.data()));
            out += name + "=" + data + "\n";
        }
        g_object_unref(child);
    }
    return out;
}

// Failure gives a fixed phrase in place of the listing, which then cannot match a real listing.
std::string compoundContents(const std::string& file) {
    GsfInput* input = gsf_input_stdio_new(file.c_str(), nullptr);
    if (!input) return "cannot open";
    GsfInfile* root = gsf_infile_msole_new(input, nullptr);
    const std::string out = root ? compoundContents(root, "") : "no compound file";
    if (root) g_object_unref(root);
    g_object_unref(input);
    return out;
}

// The workbook stream is the hand-made one with its chart sheet, so the appended sheet must become
// sheet 2 and not 3.
TEST_F(HandMadeStream, AppendKeepsEveryOtherStreamAndStorageWithItsClassId) {
    const std::string file = path("rich.xls");
    writeRichCompound(file, workbookStream());
    const std::string before = compoundContents(file);
    ASSERT_NE(before.find("/Objects/inner/small=tiny"), std::string::npos) << before;
    ASSERT_NE(before.find("/Objects{\x01\x02\x03"), std::string::npos) << before;
    // rfind from position 0 checks that the listing starts with the root's class id.
    ASSERT_EQ(before.rfind("{\x20\x08\x02", 0), 0u) << before;  // the root's
    xls::Workbook cells;
    cells.addSheet().setCell(0, 0, "new");
    // rewriteWorkbookStream hands the current workbook stream to the callback and writes back the
    // bytes it returns.
    xls::rewriteWorkbookStream(file, [&](const std::vector<std::uint8_t>& old) {
        return xls::biff::appendSheet(old, cells.sheet(0), "新").stream;
    });
    // Every stream and storage other than the workbook stream is byte for byte as before.
    EXPECT_EQ(compoundContents(file), before);
    const xls::Workbook wb = xls::Workbook::open(file);
    ASSERT_EQ(wb.sheetCount(), 3u);
    EXPECT_EQ(wb.sheet(2).name(), "新");
    EXPECT_EQ(wb.sheet(0).value(1, 0), CellValue{"label 中"});
}

}  // namespace
