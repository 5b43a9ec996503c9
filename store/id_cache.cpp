// Id cache of the data module (see id_cache.h).
#include "id_cache.h"

#include <algorithm>

#include "collation.h"

namespace {

// The folded form of a key.  Plain ASCII (fingerprint keys, most account keys)
// folds to lower case, which is what full case folding gives for it.
std::string folded(std::string_view key) {
    const bool ascii = std::all_of(key.begin(), key.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return store::foldCase(key);
    std::string out(key);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<int> IdCache::find(std::string_view key) const {
    const auto it = ids_.find(folded(key));
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

void IdCache::add(std::string_view key, int id) {
    ids_.emplace(folded(key), id);
}
