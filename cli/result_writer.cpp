// The table, tsv, csv and json writers of a query's result (see result_writer.h).
#include "result_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text.h"

namespace cli {

namespace {

using store::Query;
using Row = std::vector<store::Value>;

// Rows of a table whose widths and alignment are taken before any row is
// written; a later row wider than its column is written whole.
constexpr std::size_t kTableSampleRows = 1000;

std::vector<bool> dateTimeColumns(Query& q) {
    std::vector<bool> dt(q.fieldCount());
    for (std::size_t c = 0; c < dt.size(); ++c) dt[c] = q.field(c).isDateTime();
    return dt;
}

std::string pad(const std::string& text, int width, bool right) {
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
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
}

std::vector<std::string> tableCells(const Row& row, const std::vector<bool>& dt) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < row.size(); ++c)
        cells.push_back(cutToWidth(singleLine(store::formatValue(row[c], dt[c])), kMaxColumnWidth));
    return cells;
}

// Widths and alignment come from the first kTableSampleRows rows (a column
// holds numbers when none of its values there is text); the rest stream.
void writeTable(Query& q, std::ostream& out) {
    const std::size_t cols = q.fieldCount();
    const std::vector<bool> dt = dateTimeColumns(q);
    q.fetchUpTo(kTableSampleRows);
    const std::size_t sample = std::min(q.recordCount(), kTableSampleRows);
    std::vector<std::string> header;
    for (std::size_t c = 0; c < cols; ++c)
        header.push_back(cutToWidth(singleLine(q.field(c).name()), kMaxColumnWidth));
    std::vector<int> widths(cols, 0);
    std::vector<bool> right(cols, sample > 0);
    for (std::size_t c = 0; c < cols; ++c) {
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
    writeTableLine(out, header, widths, right);
    std::vector<std::string> rule;
    for (int w : widths) rule.emplace_back(static_cast<std::size_t>(w), '-');
    writeTableLine(out, rule, widths, right);
    const std::size_t n = q.streamRows(
        [&](const Row& row) { writeTableLine(out, tableCells(row, dt), widths, right); });
    out << '(' << n << (n == 1 ? " row)" : " rows)") << '\n';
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

void writeJson(Query& q, std::ostream& out) {
    const std::vector<bool> dt = dateTimeColumns(q);
    std::vector<std::string> keys;
    for (std::size_t c = 0; c < q.fieldCount(); ++c) keys.push_back(jsonString(q.field(c).name()));
    out << '[';
    const std::size_t n = q.streamRows([&, first = true](const Row& row) mutable {
        out << (first ? "\n  {" : ",\n  {");
        first = false;
        for (std::size_t c = 0; c < keys.size(); ++c) {
            const store::Value& v = row[c];
            out << (c > 0 ? ", " : "") << keys[c] << ": "
                << (store::isNull(v) ? "null" : jsonString(store::formatValue(v, dt[c])));
        }
        out << '}';
    });
    out << (n > 0 ? "\n]\n" : "]\n");
}

}  // namespace

std::optional<Format> formatByName(std::string_view name) {
    if (name == "table") return Format::Table;
    if (name == "tsv") return Format::Tsv;
    if (name == "csv") return Format::Csv;
    if (name == "json") return Format::Json;
    return std::nullopt;
}

void writeResult(store::Query& q, Format format, std::ostream& out) {
    switch (format) {
        case Format::Table:
            writeTable(q, out);
            break;
        case Format::Tsv:
            writeDelimited(q, out, '\t', "\n", tsvField);
            break;
        case Format::Csv:
            writeDelimited(q, out, ',', "\r\n", csvField);
            break;
        case Format::Json:
            writeJson(q, out);
            break;
    }
}

}  // namespace cli
