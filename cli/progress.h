// The progress line of an import on a terminal: "\rFILE 42%", written only
// when the whole percentage changes, ended by a line break when the file ends
// (or, for a file that failed, when the line is destroyed).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace cli {

class ProgressLine {
  public:
    ProgressLine(std::ostream& out, std::string name);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A report of the parser: nType 0 start, 1 step, 2 end; nPos of nMax bytes;
    // or kProgressWaiting with the milliseconds waited in nPos.
    void report(int nType, std::int64_t nMax, std::int64_t nPos);

  private:
    void show(int percent);
    std::ostream& out_;
    std::string name_;
    int shown_ = -1;  // the percentage on the line; -1 when none
    bool open_ = false;
    bool waiting_ = false;  // the line says that the import waits
};

}  // namespace cli
