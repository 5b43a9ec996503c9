// Id cache of the data module (see id_cache.h).
#include "store/id_cache.h"

#include <algorithm>

#include "sql/collation.h"

namespace {

// Writes the folded form of key into out.  Plain ASCII (fingerprint keys,
// most account keys) folds to lower case, which is what full case folding
// gives for it; other text goes through the collation's folding.
void foldKey(std::string_view key, std::string& out) {
    const bool ascii = std::all_of(key.begin(), key.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        out = store::foldCase(key);
        return;
    }
    out.assign(key);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

void IdCache::fold(std::string_view key, std::string& out) {
    foldKey(key, out);
}

std::optional<int> IdCache::findFolded(const std::string& folded) const {
    const auto it = ids_.find(folded);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

void IdCache::addFolded(const std::string& folded, int id) {
    ids_.emplace(folded, id);
}

std::optional<int> IdCache::find(std::string_view key) const {
    foldKey(key, scratch_);
    const auto it = ids_.find(scratch_);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

void IdCache::add(std::string_view key, int id) {
    foldKey(key, scratch_);
    ids_.emplace(scratch_, id);
}
