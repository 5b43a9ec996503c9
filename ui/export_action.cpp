// The export of a window's grid (see export_action.h).
#include "ui/export_action.h"

#include <QFile>

#include <algorithm>
#include <optional>

#include "store/uData.h"
#include "xls/report_names.h"

GridExport exportGrid(Tdat& dat, store::Query& q, DataMemo& memo, const QString& file,
                      const std::string& title, bool numbers) {
    // The current row, clamped to the last record (recNo 10 of 10 records gives 9); none when q is
    // closed or empty, so nothing is moved back.
    const std::optional<std::size_t> row =
        q.active() && q.recordCount() > 0 ? std::optional(std::min(q.recNo(), q.recordCount() - 1))
                                          : std::nullopt;
    const std::string name = QFile::encodeName(file).toStdString();
    GridExport e;
    {
        // Detached for the export only; reattached when this scope ends, before the file name is
        // worked out.
        const MemoDetached detached(memo);
        try {
            e.cutCells = dat.ExportXLS(q, nullptr, name, title, true, true, numbers);
        } catch (...) {
            // The row is restored before the error is rethrown to the caller.
            if (row && q.active()) q.moveTo(*row);  // a stopped export moved it too
            throw;
        }
        e.rows = q.recordCount();
        if (row) q.moveTo(*row);
    }
    e.file = QFile::decodeName(QByteArray::fromStdString(xls::xlsFileName(name)));
    return e;
}

QString exportedText(const GridExport& e) {
    return QStringLiteral("已导出 %1 行到 %2").arg(e.rows).arg(e.file);
}
