// The plan of a live EXPLAIN as plain text: what the command line prints and
// what the plan window copies and exports.  The JSON plan becomes an
// indented tree, the traditional plan a grid with its marked rows flagged,
// each table its definition, indexes and row estimate.
#pragma once

#include <string>
#include <vector>

#include "store/live_explain.h"
#include "store/plan_json.h"

namespace live {

// One index of a table, from SHOW INDEX rows.
struct IndexSummary {
    std::string name;
    std::vector<std::string> columns;  // in Seq_in_index order
    bool unique = false;
    std::string type;         // Index_type: BTREE, HASH, FULLTEXT, …
    std::string cardinality;  // of the index's last column; may be empty
};
std::vector<IndexSummary> summarizeIndexes(const ResultGrid& showIndex);

// "PRIMARY (id) unique BTREE, cardinality 200".
std::string indexLine(const IndexSummary& index);

// True when a JSON plan node (a member's key and value) is one that a mark
// speaks of: access_type ALL, a filesort, a temporary table.
bool markedJsonMember(const std::string& key, const JsonValue& value);

// The JSON plan as an indented tree: "key: value" per scalar, "key" over
// the members of an object; marked members end with "  <-- !".
std::string planTreeText(const JsonValue& plan);

// The traditional grid, columns aligned, marked rows flagged with "!".
std::string planGridText(const ResultGrid& grid, const std::vector<PlanMark>& marks);

// Everything: the heading lines given, the plan (tree, or the grid when
// there is no JSON plan), the grid, the marks, then each table.
std::string explainText(const ExplainResult& result, const std::vector<std::string>& heading);

}  // namespace live
