// Helpers shared by the benchmark programs: a wall-clock timer, the
// process's peak resident memory and the removal of a store.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// Seconds since construction (or the last restart).
class Timer {
  public:
    Timer() : start_(std::chrono::steady_clock::now()) {}
    void restart() { start_ = std::chrono::steady_clock::now(); }
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// Peak resident set size of this process in MiB (VmHWM of
// /proc/self/status); 0 when it cannot be read.
inline double peakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Starts the peak resident set size again from the present size (Linux:
// "5" to /proc/self/clear_refs), so that peakRssMiB() measures what follows;
// false when it cannot.
inline bool resetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Deletes a store with its write-ahead log and shared-memory file.
inline void removeDatabase(const std::filesystem::path& db) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
}

// Bytes per second in MiB/s.
inline double mibPerSecond(double bytes, double seconds) {
    return seconds > 0 ? bytes / (1024.0 * 1024.0) / seconds : 0;
}

}  // namespace bench
