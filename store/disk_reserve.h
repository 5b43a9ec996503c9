// Room kept on the store's disk during an import, so that a full disk never
// leaves the store stuck: when a write fails for want of space, the reserve
// is given back and the write-ahead log can be copied into the store and
// truncated.
#pragma once

#include <cstdint>
#include <filesystem>

namespace store {

// A file "<store>-reserve-<pid>" of allocated space beside the store.
//
// Design notes:
// 1. A checkpoint copies the pages written since the last one into the
//    store, which grows by at most their size.  The import checkpoints every
//    checkpointPages() pages (a quarter of the reserve) and commits at most
//    batchBytes() of text at a time (an eighth), so that giving the reserve
//    back always makes room for that copy; the copy then frees the whole
//    write-ahead log.
// 2. The reserve takes an eighth of the free space, at most kMaxBytes; on a
//    disk with less than kMinFree free there is none (checkpoints as usual).
// 3. Reserves left by processes that ended without removing them (a crash,
//    a kill) are removed when the store is opened and when a new one is made.
// Removes the reserves beside storeFile of processes that no longer run
// (design note 3).
void removeStaleReserves(const std::filesystem::path& storeFile);

class DiskReserve {
  public:
    static constexpr std::int64_t kMaxBytes = std::int64_t{256} << 20;
    static constexpr std::int64_t kMinFree = 2 << 20;

    explicit DiskReserve(const std::filesystem::path& storeFile);
    ~DiskReserve();  // removes the file
    DiskReserve(const DiskReserve&) = delete;
    DiskReserve& operator=(const DiskReserve&) = delete;

    std::int64_t bytes() const { return bytes_; }
    // Write-ahead log pages (of pageSize bytes) between two checkpoints.
    int checkpointPages(int pageSize, int usual) const;
    // Statement text of one transaction at most; 0 for no bound.
    std::int64_t batchBytes() const { return bytes_ / 8; }
    // Gives the space back now.
    void release();

  private:
    std::filesystem::path path_;
    std::int64_t bytes_ = 0;
};

}  // namespace store
