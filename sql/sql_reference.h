// The reference for statements of one's own: the tables and columns of the
// store, the date literal, and the Access (Jet) functions with one example
// each.  Shown by `slowlens-cli help sql` and by the window's help beside
// its custom analysis.
#pragma once

#include <string>
#include <vector>

namespace store {

struct SqlFunctionHelp {
    const char* call;     // e.g. "year(d)"
    const char* example;  // an expression that runs as it stands
    const char* result;   // what the example gives, as text
    const char* en;       // what the function does
    const char* zh;
};

// Every Jet function of the program's connection (jet_dialect.h).
const std::vector<SqlFunctionHelp>& sqlFunctionHelp();

struct SqlColumnHelp {
    const char* name;
    const char* en;  // what the column holds
    const char* zh;
};

struct SqlTableHelp {
    const char* name;
    const char* en;  // what a row is
    const char* zh;
    std::vector<SqlColumnHelp> columns;
};

// Every table and view of the store with every column (sql_tables.cpp).
const std::vector<SqlTableHelp>& sqlTableHelp();

// The whole reference as plain text in English or Chinese.
std::string sqlReference(bool chinese);

}  // namespace store
