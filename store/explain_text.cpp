// The plan of a live EXPLAIN as plain text (see explain_text.h).
#include "store/explain_text.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace live {
namespace {

// SQL NULL prints as NULL, the same as a cell holding the text NULL.
std::string cellText(const std::optional<std::string>& v) {
    return v ? *v : std::string("NULL");
}

// Display width: one per code point (the plan's names are ASCII, mostly).
std::size_t width(const std::string& s) {
    std::size_t w = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++w;
    return w;
}

// The root comes in with an empty key, so its members print at depth 0 with no heading. Each
// nested object or array adds two spaces. An array gets a heading and "[i]" items only when it
// holds an object or an array. Otherwise it prints on one line through scalarText, as does a
// scalar root, shown as ": value".
void treeLines(const std::string& key, const JsonValue& v, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    const std::string flag = markedJsonMember(key, v) ? "  <-- !" : "";
    if (v.kind == JsonValue::Object) {
        if (!key.empty()) out += indent + key + flag + "\n";
        for (const auto& [k, m] : v.members) treeLines(k, m, key.empty() ? depth : depth + 1, out);
    } else if (v.kind == JsonValue::Array &&
               std::any_of(v.items.begin(), v.items.end(), [](const JsonValue& i) {
                   return i.kind == JsonValue::Object || i.kind == JsonValue::Array;
               })) {
        out += indent + key + flag + "\n";
        for (std::size_t i = 0; i < v.items.size(); ++i)
            treeLines("[" + std::to_string(i) + "]", v.items[i], depth + 1, out);
    } else {
        std::string text = v.scalarText();
        // A long condition stays on its line: a tree is read, not printed.
        out += indent + key + ": " + text + flag + "\n";
    }
}

}  // namespace

// A column missing from the grid has index -1, and at() then yields "" for it, as it does for a
// NULL cell.
std::vector<IndexSummary> summarizeIndexes(const ResultGrid& g) {
    const int name = g.column("Key_name"), seq = g.column("Seq_in_index"),
              column = g.column("Column_name"), nonUnique = g.column("Non_unique"),
              type = g.column("Index_type"), card = g.column("Cardinality");
    std::vector<IndexSummary> out;
    // Runs parallel to out. Each map orders one index's columns by Seq_in_index, so the order of
    // the rows does not matter, and a repeated number keeps the later name.
    std::vector<std::map<long, std::string>> columns;
    auto at = [&](const std::vector<std::optional<std::string>>& row, int c) {
        return c >= 0 && row[static_cast<std::size_t>(c)] ? *row[static_cast<std::size_t>(c)]
                                                          : std::string();
    };
    // Indexes keep the order in which their names first appear. unique and type come from an
    // index's first row. cardinality is overwritten by each of its rows, so it holds the last row
    // read.
    for (const auto& row : g.rows) {
        const std::string n = at(row, name);
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const IndexSummary& s) { return s.name == n; });
        if (it == out.end()) {
            out.push_back({n, {}, at(row, nonUnique) == "0", at(row, type), {}});
            columns.emplace_back();
            it = out.end() - 1;
        }
        const std::size_t k = static_cast<std::size_t>(it - out.begin());
        // An empty or non-numeric Seq_in_index becomes 0.
        const long s = std::strtol(at(row, seq).c_str(), nullptr, 10);
        std::string col = at(row, column);
        if (col.empty()) col = "(expression)";
        columns[k][s] = col;
        it->cardinality = at(row, card);
    }
    for (std::size_t k = 0; k < out.size(); ++k)
        for (const auto& [s, c] : columns[k]) out[k].columns.push_back(c);
    return out;
}

std::string indexLine(const IndexSummary& index) {
    std::string cols;
    for (const auto& c : index.columns) cols += (cols.empty() ? "" : ", ") + c;
    std::string line = index.name + " (" + cols + ")";
    if (index.unique) line += " unique";
    if (!index.type.empty()) line += " " + index.type;
    if (!index.cardinality.empty()) line += ", cardinality " + index.cardinality;
    return line;
}

// access_type is compared by text whatever its kind. MariaDB's filesort and temporary_table
// members mark whatever their value. MySQL's members need a Bool that is true.
bool markedJsonMember(const std::string& key, const JsonValue& value) {
    if (key == "access_type") return value.text == "ALL";
    if (key == "filesort" || key == "temporary_table") return true;  // MariaDB
    if (key == "using_filesort" || key == "using_temporary_table")   // MySQL
        return value.kind == JsonValue::Bool && value.text == "true";
    return false;
}

std::string planTreeText(const JsonValue& plan) {
    std::string out;
    treeLines("", plan, 0, out);
    return out;
}

std::string planGridText(const ResultGrid& grid, const std::vector<PlanMark>& marks) {
    // Each column is as wide as its widest cell or header. Cells beyond the header's column count
    // are not shown.
    std::vector<std::size_t> widths(grid.columns.size());
    for (std::size_t c = 0; c < grid.columns.size(); ++c) widths[c] = width(grid.columns[c]);
    for (const auto& row : grid.rows)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], width(cellText(row[c])));
    // Each line starts with a two-character flag. Every cell but the last is padded to its
    // column's width plus two spaces, and trailing blanks are cut. For example, widths 2 and 5
    // with cells "1" and "t" give "  1   t".
    auto line = [&](const std::string& flag, auto cellOf) {
        std::string s = flag;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const std::string t = cellOf(c);
            s += t;
            if (c + 1 < widths.size()) s += std::string(widths[c] - width(t) + 2, ' ');
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s + "\n";
    };
    std::string out = line("  ", [&](std::size_t c) { return grid.columns[c]; });
    for (std::size_t r = 0; r < grid.rows.size(); ++r) {
        // A row is flagged when any mark names it, except an UnusedIndex mark, which only shows in
        // the Marks list.
        const bool marked = std::any_of(marks.begin(), marks.end(), [&](const PlanMark& m) {
            return m.row == r && m.kind != PlanMark::UnusedIndex;
        });
        out += line(marked ? "! " : "  ", [&](std::size_t c) {
            return c < grid.rows[r].size() ? cellText(grid.rows[r][c]) : std::string();
        });
    }
    return out;
}

// Prints the heading, server, database, statement, transaction note, JSON tree or the reason it is
// absent, grid, marks, then each table. Mark rows are shown counted from 1.
std::string explainText(const ExplainResult& r, const std::vector<std::string>& heading) {
    std::string out;
    for (const auto& h : heading) out += h + "\n";
    out += "Server: " + r.server + " (" + r.serverVersion + ")";
    out += r.database.empty() ? std::string(", no default database\n")
                              : ", database " + r.database + "\n";
    out += "Statement: " + r.statement + "\n";
    out += r.readOnly ? "Asked inside a read-only transaction, rolled back.\n\n"
                      : "Asked inside a transaction, rolled back (EXPLAIN only; the statement "
                        "was not run).\n\n";
    if (r.jsonPlan) {
        out += "Plan (EXPLAIN FORMAT=JSON):\n";
        // When the JSON does not parse, the raw text is printed, followed by the parser's message
        // in parentheses.
        try {
            out += planTreeText(parseJson(*r.jsonPlan));
        } catch (const std::exception& e) {
            out += *r.jsonPlan + "\n(" + e.what() + ")\n";
        }
        out += "\n";
    } else {
        out += "No JSON plan: " + r.jsonRefusal + "\n\n";
    }
    out += "Plan grid (EXPLAIN):\n" + planGridText(r.grid, r.marks) + "\n";
    if (r.marks.empty()) {
        out += "Marks: none (no full scan, filesort or temporary table; no unused index)\n";
    } else {
        out += "Marks:\n";
        for (const auto& m : r.marks)
            out += "  " + std::string(m.kind == PlanMark::UnusedIndex ? "note" : "!") + " row " +
                   std::to_string(m.row + 1) + " (" + m.table + "): " + m.text + "\n";
    }
    for (const auto& t : r.tables) {
        out += "\nTable " + (t.database.empty() ? std::string() : t.database + ".") + t.table;
        if (t.alias != t.table) out += " (as " + t.alias + ")";
        if (t.rowEstimate) out += ", about " + *t.rowEstimate + " rows";
        out += ":\n";
        // A table whose details failed shows only its error, with no definition or indexes.
        if (!t.error.empty()) {
            out += "  " + t.error + "\n";
            continue;
        }
        out += t.createText + "\n";
        const auto indexes = summarizeIndexes(t.indexes);
        out += indexes.empty() ? "Indexes: none\n" : "Indexes:\n";
        for (const auto& i : indexes) out += "  " + indexLine(i) + "\n";
    }
    return out;
}

}  // namespace live
