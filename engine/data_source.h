// Data sources: they feed views with one query and tell them what happened
// to it (opened, closed, moved, sorted).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "engine/query.h"

namespace store {

// Feeds views with one query and tells them what happened to it.
class DataSource {
  public:
    using Listener = std::function<void(DataEvent)>;
    explicit DataSource(Query& q);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    Query& dataSet() const { return *q_; }
    int subscribe(Listener l);  // returns a handle for unsubscribe()
    void unsubscribe(int handle);

  private:
    friend class Query;
    void dispatch(DataEvent e);
    Query* q_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextHandle_ = 1;
};

}  // namespace store
