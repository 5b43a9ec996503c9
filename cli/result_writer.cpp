// The table, tsv, csv and json writers of a query's result (see result_writer.h).
#include "result_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text.h"

namespace cli {

namespace {

using store::Query;

// The rows written: all of them, or the first maxRows (writeResult's limit).
thread_local std::size_t tRowLimit = SIZE_MAX;

std::size_t rowCount(const Query& q) {
    return std::min(q.recordCount(), tRowLimit);
}

std::string cellText(const Query& q, std::size_t row, std::size_t col, bool dateTime) {
    return store::formatValue(q.valueAt(row, col), dateTime);
}

std::vector<bool> dateTimeColumns(Query& q) {
    std::vector<bool> dt(q.fieldCount());
    for (std::size_t c = 0; c < dt.size(); ++c) dt[c] = q.field(c).isDateTime();
    return dt;
}

// A column holds numbers when every value that is not null is a number.
bool numericColumn(const Query& q, std::size_t col, bool dateTime) {
    if (dateTime) return false;
    for (std::size_t r = 0; r < rowCount(q); ++r)
        if (std::holds_alternative<std::string>(q.valueAt(r, col))) return false;
    return true;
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

void writeTable(Query& q, std::ostream& out) {
    const std::size_t cols = q.fieldCount();
    const std::vector<bool> dt = dateTimeColumns(q);
    std::vector<std::vector<std::string>> rows(rowCount(q) + 1);
    for (std::size_t c = 0; c < cols; ++c)
        rows[0].push_back(cutToWidth(singleLine(q.field(c).name()), kMaxColumnWidth));
    for (std::size_t r = 0; r < rowCount(q); ++r)
        for (std::size_t c = 0; c < cols; ++c)
            rows[r + 1].push_back(
                cutToWidth(singleLine(cellText(q, r, c, dt[c])), kMaxColumnWidth));
    std::vector<int> widths(cols, 0);
    std::vector<bool> right(cols);
    for (std::size_t c = 0; c < cols; ++c) {
        for (const auto& row : rows) widths[c] = std::max(widths[c], displayWidth(row[c]));
        right[c] = rowCount(q) > 0 && numericColumn(q, c, dt[c]);
    }
    writeTableLine(out, rows[0], widths, right);
    std::vector<std::string> rule;
    for (int w : widths) rule.emplace_back(static_cast<std::size_t>(w), '-');
    writeTableLine(out, rule, widths, right);
    for (std::size_t r = 1; r < rows.size(); ++r) writeTableLine(out, rows[r], widths, right);
    out << '(' << rowCount(q) << (rowCount(q) == 1 ? " row)" : " rows)") << '\n';
}

template <typename Escape>
void writeDelimited(Query& q, std::ostream& out, char sep, const char* eol, Escape escape) {
    const std::vector<bool> dt = dateTimeColumns(q);
    for (std::size_t c = 0; c < q.fieldCount(); ++c)
        out << (c > 0 ? std::string(1, sep) : "") << escape(q.field(c).name());
    out << eol;
    for (std::size_t r = 0; r < rowCount(q); ++r) {
        for (std::size_t c = 0; c < q.fieldCount(); ++c)
            out << (c > 0 ? std::string(1, sep) : "") << escape(cellText(q, r, c, dt[c]));
        out << eol;
    }
}

void writeJson(Query& q, std::ostream& out) {
    const std::vector<bool> dt = dateTimeColumns(q);
    std::vector<std::string> keys;
    for (std::size_t c = 0; c < q.fieldCount(); ++c) keys.push_back(jsonString(q.field(c).name()));
    out << '[';
    for (std::size_t r = 0; r < rowCount(q); ++r) {
        out << (r > 0 ? ",\n  {" : "\n  {");
        for (std::size_t c = 0; c < keys.size(); ++c) {
            const store::Value& v = q.valueAt(r, c);
            out << (c > 0 ? ", " : "") << keys[c] << ": "
                << (store::isNull(v) ? "null" : jsonString(store::formatValue(v, dt[c])));
        }
        out << '}';
    }
    out << (rowCount(q) > 0 ? "\n]\n" : "]\n");
}

}  // namespace

std::optional<Format> formatByName(std::string_view name) {
    if (name == "table") return Format::Table;
    if (name == "tsv") return Format::Tsv;
    if (name == "csv") return Format::Csv;
    if (name == "json") return Format::Json;
    return std::nullopt;
}

void writeResult(store::Query& q, Format format, std::ostream& out, std::size_t maxRows) {
    struct Limit {
        explicit Limit(std::size_t n) { tRowLimit = n; }
        ~Limit() { tRowLimit = SIZE_MAX; }
    } limit(maxRows);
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
