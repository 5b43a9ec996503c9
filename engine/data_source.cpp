// Data sources (see data_source.h).
#include "engine/data_source.h"

#include <algorithm>

namespace store {

// Joins the query's list so the query's events reach this source; the destructor leaves the list
// again.
DataSource::DataSource(Query& q) : q_(&q) {
    q.sources_.push_back(this);
}

DataSource::~DataSource() {
    // ~Query nulls q_ in each of its sources, so a source that outlives its query has no list to
    // leave.
    if (q_ == nullptr) return;
    auto& v = q_->sources_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

int DataSource::subscribe(Listener l) {
    listeners_.emplace_back(nextHandle_, std::move(l));
    return nextHandle_++;
}

void DataSource::unsubscribe(int handle) {
    std::erase_if(listeners_, [&](const auto& p) { return p.first == handle; });
}

void DataSource::dispatch(DataEvent e) {
    // Listeners are called from a copy, so a listener may subscribe or unsubscribe during the call
    // without breaking the loop.
    const auto copy = listeners_;
    for (const auto& [handle, listener] : copy)
        if (listener) listener(e);
}

}  // namespace store
