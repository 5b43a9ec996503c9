// The analysis statements that the main window composes: the most-time
// statement (per fingerprint over a date range, optionally one account) and
// the runs statement (the single runs of one fingerprint).  Pure functions.
//
// Design notes:
//  1. Lines are joined by CR LF, with no line break after the last line; the
//     blanks at the start and end of each line are part of the text.
//  2. Dates are written #yyyy-mm-dd#; the time of day is dropped.  The range
//     runs from the begin date to the day after the end date, both ends
//     included, so a run stamped at the closing midnight is counted.
//  3. The account line is there only when an account id is given: the caller
//     passes nothing for an empty account text and getAccountID's result
//     (0 when unknown) otherwise.
//  4. The database line ("and l.dbname = '…'") is there only when a database
//     is given (not empty); it follows the account line.  The server line
//     (server_filter.h) is there only when a server filter is given; it
//     follows the database line.
#pragma once

#include <optional>
#include <string>

#include "analysis/server_filter.h"

namespace store {

struct CivilDate {
    int year = 1899;
    int month = 12;
    int day = 30;
};

// The calendar day of a date-time value (days since 1899-12-30).
CivilDate civilDate(double dateTime);

// "#yyyy-mm-dd#" of the day.
std::string dateLiteral(const CivilDate& date);

std::string mostTimeSQL(const CivilDate& beginDate, const CivilDate& endDate,
                        std::optional<int> accountId);
std::string mostTimeSQL(double beginDate, double endDate, std::optional<int> accountId);
std::string mostTimeSQL(const CivilDate& beginDate, const CivilDate& endDate,
                        std::optional<int> accountId, const std::string& database,
                        const ServerFilter& server = {});

std::string runsSQL(const CivilDate& beginDate, const CivilDate& endDate,
                    std::optional<int> accountId, int normId);
std::string runsSQL(double beginDate, double endDate, std::optional<int> accountId, int normId);
std::string runsSQL(const CivilDate& beginDate, const CivilDate& endDate,
                    std::optional<int> accountId, int normId, const std::string& database,
                    const ServerFilter& server = {});

// The line "  and l.dbname = '…'" (each single quote doubled) for a database,
// nothing for an empty name.
std::string databaseLine(const std::string& database);

}  // namespace store
