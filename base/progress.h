// The kinds of progress report that the parser and the store send to their
// listeners (the nType of a progress event).
#pragma once

namespace slowlens {

enum ProgressKind : int {
    kProgressStart = 0,    // the file is opened: nMax is its size
    kProgressStep = 1,     // after each non-empty line: nPos of nMax done
    kProgressEnd = 2,      // the file is read to its end
    kProgressWaiting = 3,  // the store waits for another program's write (nPos: ms waited)
};

}  // namespace slowlens
