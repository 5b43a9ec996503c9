// Id cache of the data module: key text to the id of the row that holds it.
// Keys compare with the case folding of the database collation ZHCI, so keys
// that differ only in case are one key.
//
// Design notes:
//  1. A key already present is never replaced: add() keeps the first id.
//  2. Entries are only added or all cleared; an id once found stays.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class IdCache {
  public:
    std::optional<int> find(std::string_view key) const;
    // Adds key with id unless a key equal to it (case folded) is present.
    void add(std::string_view key, int id);
    // The same with a key already folded by fold() (no folding here).
    std::optional<int> findFolded(const std::string& folded) const;
    void addFolded(const std::string& folded, int id);
    // The folded form of key: what two keys equal without regard to case share.
    static void fold(std::string_view key, std::string& out);
    void clear() { ids_.clear(); }
    std::size_t size() const { return ids_.size(); }

  private:
    std::unordered_map<std::string, int> ids_;  // folded key -> id
    mutable std::string scratch_;               // folded form of the key at hand
};
