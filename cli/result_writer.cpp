// The table, tsv, csv and json writers of a query's result (see result_writer.h).
#include "cli/result_writer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/table_fit.h"
#include "cli/text.h"

namespace cli {

namespace {

using store::Query;
using Row = std::vector<store::Value>;

// Rows of a table whose widths and alignment are taken before any row is
// written; a later row wider than its column is written whole.
constexpr std::size_t kTableSampleRows = 1000;

// One flag per field, true where the field holds date-times; every writer passes it to
// store::formatValue so those values are formatted as date-times.
std::vector<bool> dateTimeColumns(Query& q) {
    std::vector<bool> dt(q.fieldCount());
    for (std::size_t c = 0; c < dt.size(); ++c) dt[c] = q.field(c).isDateTime();
    return dt;
}

std::string pad(const std::string& text, int width, bool right) {
    // Pads by display width rather than by bytes, so wide characters line up; text at or past the
    // width gets no fill because of the max with 0.
    const std::string fill(static_cast<std::size_t>(std::max(0, width - displayWidth(text))), ' ');
    return right ? fill + text : text + fill;
}

// One table line: cells joined by two blanks, no blanks at the end.
void writeTableLine(std::ostream& out, const std::vector<std::string>& cells,
                    const std::vector<int>& widths, const std::vector<bool>& right) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c > 0) line += "  ";
        line += pad(cells[c], widths[c], right[c]);
    }
    // Trims the fill of the last cell and any trailing blanks of its text. A line of only blanks
    // becomes empty, since find_last_not_of returns npos and npos + 1 is 0.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
}

std::vector<std::string> tableCells(const Row& row, const std::vector<bool>& dt) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < row.size(); ++c)
        cells.push_back(cutToWidth(singleLine(store::formatValue(row[c], dt[c])), kMaxColumnWidth));
    return cells;
}

// The statement column: the widest column of text, when one is wider than
// the least width the fit leaves a statement.
std::optional<std::size_t> statementColumn(const std::vector<int>& widths,
                                           const std::vector<bool>& right,
                                           const std::vector<bool>& dt) {
    std::optional<std::size_t> s;
    for (std::size_t c = 0; c < widths.size(); ++c)
        if (!right[c] && !dt[c] && widths[c] > kMinStatementWidth && (!s || widths[c] > widths[*s]))
            s = c;
    return s;
}

// The names of the columns left out, joined for the note.
std::string leftOutNames(const std::vector<std::string>& header, const TableFit& fit) {
    std::string names;
    for (std::size_t c = 0; c < header.size(); ++c)
        if (fit.widths[c] == 0) names += (names.empty() ? "" : ", ") + header[c];
    return names;
}

// Widths and alignment come from the first kTableSampleRows rows (a column
// holds numbers when none of its values there is text); the rest stream.
void writeTable(Query& q, const Output& output, std::ostream& out) {
    const std::size_t cols = q.fieldCount();
    const std::vector<bool> dt = dateTimeColumns(q);
    // Buffers up to kTableSampleRows rows so that widths can be measured before the first line is
    // written; recordCount is lower when the result is shorter.
    q.fetchUpTo(kTableSampleRows);
    const std::size_t sample = std::min(q.recordCount(), kTableSampleRows);
    std::vector<std::string> header;
    for (std::size_t c = 0; c < cols; ++c)
        header.push_back(cutToWidth(singleLine(q.field(c).name()), kMaxColumnWidth));
    std::vector<int> widths(cols, 0);
    // A column starts right-aligned only when at least one row was sampled and it is not a
    // date-time; any string value in the sample then left-aligns it. An empty result left-aligns
    // every column.
    std::vector<bool> right(cols, sample > 0);
    for (std::size_t c = 0; c < cols; ++c) {
        // The header's own width is the least width of each column.
        widths[c] = displayWidth(header[c]);
        right[c] = right[c] && !dt[c];
    }
    for (std::size_t r = 0; r < sample; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const store::Value& v = q.valueAt(r, c);
            if (std::holds_alternative<std::string>(v)) right[c] = false;
            widths[c] = std::max(widths[c],
                                 displayWidth(cutToWidth(singleLine(store::formatValue(v, dt[c])),
                                                         kMaxColumnWidth)));
        }
    // fit.kept lists the column indexes written; fit.widths holds a width for every original
    // column, indexed like widths.
    const TableFit fit = fitTable(widths, statementColumn(widths, right, dt), output.width);
    // One line of the kept columns, each cell cut to its column's width.
    const auto line = [&](const std::vector<std::string>& cells) {
        std::vector<std::string> kept;
        std::vector<int> keptWidths;
        std::vector<bool> keptRight;
        for (std::size_t c : fit.kept) {
            // Only a column the fit narrowed is cut again; a cell past the sample that is wider
            // than its measured width is written whole and pushes the later cells right.
            kept.push_back(fit.widths[c] < widths[c] ? cutToWidth(cells[c], fit.widths[c])
                                                     : cells[c]);
            keptWidths.push_back(fit.widths[c]);
            keptRight.push_back(right[c]);
        }
        writeTableLine(out, kept, keptWidths, keptRight);
    };
    line(header);
    std::vector<std::string> rule;
    // The rule spans every column, left-out ones at width 0; line then keeps only the kept ones.
    for (int w : fit.widths) rule.emplace_back(static_cast<std::size_t>(w), '-');
    line(rule);
    const std::size_t n = q.streamRows([&](const Row& row) { line(tableCells(row, dt)); });
    // The count comes from streamRows; e.g. 1 gives "(1 row)" and 0 gives "(0 rows)".
    out << '(' << n << (n == 1 ? " row)" : " rows)") << '\n';
    // The note is written only when some column was dropped and a notes stream was given.
    if (fit.kept.size() < cols && output.notes)
        *output.notes << "slowlens-cli: note: left out the columns " << leftOutNames(header, fit)
                      << " to fit " << output.width
                      << " columns; --format tsv (or a wider terminal) shows every column\n";
}

template <typename Escape>
void writeDelimited(Query& q, std::ostream& out, char sep, const char* eol, Escape escape) {
    const std::vector<bool> dt = dateTimeColumns(q);
    for (std::size_t c = 0; c < q.fieldCount(); ++c)
        out << (c > 0 ? std::string(1, sep) : "") << escape(q.field(c).name());
    out << eol;
    q.streamRows([&](const Row& row) {
        for (std::size_t c = 0; c < row.size(); ++c)
            out << (c > 0 ? std::string(1, sep) : "") << escape(store::formatValue(row[c], dt[c]));
        out << eol;
    });
}

// The JSON key of each field (design note 3).
std::vector<std::string> jsonKeys(Query& q, const FieldNames* names) {
    std::vector<std::string> keys;
    for (std::size_t c = 0; c < q.fieldCount(); ++c) {
        // With names given, a field whose name equals a title takes the English name of the first
        // matching pair; else its own name is the key. Keys are quoted here, so later comparisons
        // see the quoted form.
        std::string key = q.field(c).name();
        if (names)
            for (const auto& [english, title] : *names)
                if (title == key) {
                    key = english;
                    break;
                }
        keys.push_back(jsonString(key));
    }
    return keys;
}

std::string jsonValue(const store::Value& v, bool dateTime) {
    if (store::isNull(v)) return "null";
    if (std::holds_alternative<std::string>(v)) return jsonString(std::get<std::string>(v));
    // NaN and the infinities have no JSON form and become null.
    if (const auto* d = std::get_if<double>(&v); d && !std::isfinite(*d)) return "null";
    // A date-time column's value outside the years 1 to 9999 stays a number.
    const std::string number = store::formatValue(v, false);
    // Both forms are built and compared: a date text that differs from the plain number is quoted,
    // one equal to it is written bare.
    const std::string text = dateTime ? store::formatValue(v, true) : number;
    return text == number ? number : jsonString(text);
}

// Whether a JSON key (quoted) says whether a percentile is exact (note 3).
bool flagKey(const std::string& key) {
    // Keys arrive already quoted by jsonKeys, hence the quotes inside the literals.
    return key == "\"p95_exact\"" || key == "\"p95_exact_a\"" || key == "\"p95_exact_b\"";
}

std::string flagValue(const store::Value& v) {
    // An integer flag is true for any nonzero value; a null or another type falls back to
    // jsonValue, so a null stays null.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i ? "true" : "false";
    return jsonValue(v, false);
}

void writeJson(Query& q, const FieldNames* names, bool exactnessFlags, std::ostream& out) {
    const std::vector<bool> dt = dateTimeColumns(q);
    const std::vector<std::string> keys = jsonKeys(q, names);
    std::vector<bool> flags(keys.size());
    // Flags apply only when the caller set exactnessFlags, so a user's column that happens to be
    // named p95_exact keeps its number.
    for (std::size_t c = 0; c < keys.size(); ++c) flags[c] = exactnessFlags && flagKey(keys[c]);
    out << '[';
    // first is a mutable copy inside the lambda, so only the first object lacks the leading comma;
    // each object starts on its own indented line.
    const std::size_t n = q.streamRows([&, first = true](const Row& row) mutable {
        out << (first ? "\n  {" : ",\n  {");
        first = false;
        for (std::size_t c = 0; c < keys.size(); ++c)
            out << (c > 0 ? ", " : "") << keys[c] << ": "
                << (flags[c] ? flagValue(row[c]) : jsonValue(row[c], dt[c]));
        out << '}';
    });
    // An empty result prints [] on one line; otherwise the closing bracket gets its own line.
    out << (n > 0 ? "\n]\n" : "]\n");
}

}  // namespace

// Matching is exact and case-sensitive, so "TSV" gives nothing.
std::optional<Format> formatByName(std::string_view name) {
    if (name == "table") return Format::Table;
    if (name == "tsv") return Format::Tsv;
    if (name == "csv") return Format::Csv;
    if (name == "json") return Format::Json;
    return std::nullopt;
}

void writeResult(store::Query& q, Format format, std::ostream& out) {
    // Uses Output's defaults for everything but the format: no JSON key names, a width of 0, no
    // notes stream and no exactness flags.
    writeResult(q, Output{format}, out);
}

void writeResult(store::Query& q, const Output& output, std::ostream& out) {
    switch (output.format) {
        case Format::Table:
            writeTable(q, output, out);
            break;
        case Format::Tsv:
            writeDelimited(q, out, '\t', "\n", tsvField);
            break;
        case Format::Csv:
            writeDelimited(q, out, ',', "\r\n", csvField);
            break;
        case Format::Json:
            writeJson(q, output.jsonKeys, output.exactnessFlags, out);
            break;
    }
}

}  // namespace cli
