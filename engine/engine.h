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
//     of any result show at once.  The query keeps a window of the fetched
//     rows, not all of them: one run of rows of at most the window budget
//     (64 MiB estimated, Query::setWindowBudget); as more come, rows drop
//     from its front.  recordCount() counts every fetched row, kept or not.
//     A move or a read at a row before the window runs the statement again
//     and steps to it, keeping a quarter of the budget before it and up to
//     half after it; one past the window steps the cursor on.  So a result
//     of any size read to its end (moves, reads, streamRows()) needs bounded
//     memory, and a read far behind the window costs a run of the statement
//     up to that row.  A result fetched whole (every row still in the
//     window) keeps the exact row count and is sorted in memory, without
//     running the statement again: order maps the shown row to the fetched
//     row and nothing drops while it is set.  Fields read a copy of the
//     current row, so the window can move under it.
//  5. A query's cursor (a pending read, or one a re-read left) is finalized
//     before this connection writes (Connection::suspendReaders) and run
//     again when next needed, skipping to where it stood.
//  6. setSort on a result larger than 64 MiB once fetched, or one whose rows
//     left the window, runs the statement again wrapped in "select * from
//     (...) order by N collate ZHCI [desc]": the engine orders as the
//     client-side sort does (nulls, then numbers, then text in ZHCI order;
//     descending reverses), ties in its own order.  Its result is read
//     through the window as any other, in the engine's order.
//  7. append() fills a pending row outside the fetched rows; post() inserts
//     it with a prepared INSERT kept per set of filled fields and leaves it
//     as the current row, so the assigned id is readable.  Posted rows are
//     not kept.
//  8. An interrupted statement (a progress handler that stopped it,
//     Connection::setProgressHandler) changes no result: open() and a sort
//     run by the engine fetch into a new result and keep the shown one until
//     that succeeds; an interrupted fetch of more rows or re-read of rows
//     that left the window suspends the read as in note 5, so the row count
//     and the window stay and the rest come when next asked.
//  9. A re-read (notes 4 and 5) runs the statement on the file as it is now.
//     When another writer changed the rows since they were first fetched,
//     the rows read again are the ones the statement gives now at those
//     places: a row can show other values than before, rows it no longer
//     gives read as nulls, and the row count stays as fetched (the grid's
//     rows and scrolling stay put) until the query is opened again; rows it
//     now gives past the count come only while the count is not yet exact.
#pragma once

#include "engine/connection.h"
#include "engine/data_source.h"
#include "engine/query.h"
#include "engine/value.h"
