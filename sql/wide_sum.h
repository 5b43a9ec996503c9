// wide_sum(X): the SQL aggregate that sums integers without overflow, and
// the 128-bit integer the program's own sums use.
//
// Design notes:
//  1. wide_sum() adds integers in 128 bits and gives an integer while the sum
//     fits in 64 bits, a double beyond (or as soon as a value that is not an
//     integer was added); nulls are skipped, and no value at all gives null.
//  2. The loadable extension registers it too, so every statement the
//     program runs also runs in the sqlite3 shell.
#pragma once

#include <sqlite3.h>

namespace store {

__extension__ typedef __int128 WideInt;  // sums of 64-bit figures that cannot overflow

// Registers wide_sum(X) on a connection.
void registerWideSum(sqlite3* db);

}  // namespace store
