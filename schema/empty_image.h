// The empty database image: an SQLite file (WAL mode, 4096-byte pages) that
// holds the store's schema and no rows, made at build time from schema.sql.
// The data module writes it byte for byte when log.mdb is missing.
#pragma once

#include <cstddef>

namespace store {

extern const unsigned char kEmptyImage[];
extern const std::size_t kEmptyImageSize;

}  // namespace store
