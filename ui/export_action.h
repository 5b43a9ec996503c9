// The export of a window's grid to a workbook, as both windows with a grid
// and an export button do it: the grid's current row stays where it was and
// the window is told what was written.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

#include "ui/data_views.h"

class Tdat;

struct GridExport {
    QString file;              // the workbook written
    std::size_t rows = 0;      // records exported
    std::size_t cutCells = 0;  // texts cut at a cell's limit
};

// Exports q (shown by a grid over the memo's data source) to file with the
// title as sheet name; numbers asks for number cells.  The memo is detached
// meanwhile, and q returns to its current row, also when an error (a stop)
// ends the export.  Errors pass through.
GridExport exportGrid(Tdat& dat, store::Query& q, DataMemo& memo, const QString& file,
                      const std::string& title, bool numbers);

// The status line's confirmation of an export.
QString exportedText(const GridExport& e);
