// The error of an import that stopped part way: the cause, and how many runs
// of the file were stored before it (they stay stored).
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

namespace store {

class ImportError : public EngineError {
  public:
    ImportError(const std::string& what, std::string file, std::int64_t storedRuns)
        : EngineError(what), file_(std::move(file)), storedRuns_(storedRuns) {}

    const std::string& file() const { return file_; }
    std::int64_t storedRuns() const { return storedRuns_; }

  private:
    std::string file_;
    std::int64_t storedRuns_;
};

// An import stopped because another program changed the store under it:
// cleared it (the runs it had stored went with the rest), or imported the
// same file on from where it had stored (uData_import.cpp, design note 10).
class StoreChangedElsewhere : public EngineError {
  public:
    StoreChangedElsewhere(const std::string& what, bool clearedStore)
        : EngineError(what), cleared(clearedStore) {}
    bool cleared;
};

// Throws the exception being handled again with message what: an engine
// failure as ImportError, std::invalid_argument (a time text that is no
// moment) as such, any other as std::runtime_error.  Call only in a catch.
[[noreturn]] void rethrowImportFailure(const std::string& what, const std::string& file,
                                       std::int64_t storedRuns);

// The message of an import of file that stopped with cause after storing
// storedRuns runs: the cause (named after the file unless it names the file
// or the store already), then a line saying what was stored.
std::string importFailureMessage(const std::string& file, const std::string& storeFile,
                                 const std::string& cause, std::int64_t storedRuns);

}  // namespace store
