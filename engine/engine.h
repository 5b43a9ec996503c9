// The engine layer: a connection to an SQLite file, prepared statements and
// queries with client-side results (count, cursor, fields, append/post, sort),
// and data sources that tell their views what happened to a query.
//
// Design notes:
//  1. Every statement text given to a Query passes through translateJet()
//     (sql/jet_dialect.h) before SQLite sees it; SQLite's own syntax is kept.
//  2. Text compares and sorts with the collation "ZHCI" (sql/collation.h):
//     case folded, then the Chinese (pinyin) order.  Values sort as SQLite
//     orders storage classes: null, then numbers (dates are numbers), then
//     text.
//  3. A field is a date-time when its declared column type is DATETIME; the
//     declared type follows a column through aliases.
//  4. open() fetches the first 64 rows, then more until the result is
//     complete, 10,000 rows are fetched or 50 ms more have passed; the rest
//     come as they are needed (a move, a read, fetchMore), so the first rows
//     of any result show at once and a result read to its end by
//     streamRows() needs bounded memory.  A result fetched whole keeps the
//     exact row count and is sorted in memory, without running the statement
//     again: order maps the shown row to the fetched row.
//  5. A pending read is suspended before this connection writes
//     (Connection::suspendReaders) and run again later, skipping the rows
//     already fetched.
//  6. setSort on a result larger than 64 MiB once fetched runs the statement
//     again wrapped in "select * from (...) order by N collate ZHCI [desc]":
//     the engine orders as the client-side sort does (nulls, then numbers,
//     then text in ZHCI order; descending reverses), ties in its own order.
//  7. append() fills a pending row outside the fetched rows; post() inserts
//     it with a prepared INSERT kept per set of filled fields and leaves it
//     as the current row, so the assigned id is readable.  Posted rows are
//     not kept.
//  8. An interrupted statement (a progress handler that stopped it,
//     Connection::setProgressHandler) changes no result: open() and a sort
//     run by the engine fetch into a new result and keep the shown one until
//     that succeeds; an interrupted fetch of more rows suspends the read as
//     in note 5, so the rows shown stay and the rest come when next asked.
#pragma once

#include "engine/connection.h"
#include "engine/data_source.h"
#include "engine/query.h"
#include "engine/value.h"
