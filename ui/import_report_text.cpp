// The per-file import report of the window (see import_report_text.h).
#include "ui/import_report_text.h"

#include <QFileInfo>

namespace {

// QFileInfo::fileName keeps only the last path component, so a file given as
// "/var/log/db1-slow.log" is reported as "db1-slow.log".
QString fileName(const FileImportReport& r) {
    return QFileInfo(QString::fromStdString(r.file)).fileName();
}

// New has no case body and falls out of the switch to the shared "新增N条记录" line at the end; any
// outcome the switch does not name reads the same way.
QString outcomeText(const FileImportReport& r) {
    const QString added = QString::number(r.added);
    const QString before = QString::number(r.alreadyStored);
    switch (r.outcome) {
        case ImportOutcome::Refused:
            // The refusal is classified by searching its text: the store-file marker is checked
            // first, then the word "binary"; any other refusal is reported as a missing slow-log
            // header line.
            if (r.refusal.find(kStoreFileRefusal) != std::string::npos)
                return QStringLiteral("是SlowLens自己的数据库文件，不是慢查询日志，未导入");
            return r.refusal.find("binary") != std::string::npos
                       ? QStringLiteral("不是慢查询日志（二进制内容），未导入")
                       : QStringLiteral(
                             "不是慢查询日志（前64 KiB中没有MySQL、MariaDB或Percona"
                             "慢查询日志的头行），未导入");
        case ImportOutcome::NothingNew:
            return QStringLiteral("没有新内容（此前已导入%1条记录）").arg(before);
        case ImportOutcome::Continued:
            return QStringLiteral("新增%1条记录（此前已导入%2条）").arg(added, before);
        case ImportOutcome::Again:
            return QStringLiteral("重新完整导入，新增%1条记录（此前导入的%2条仍保留）")
                .arg(added, before);
        case ImportOutcome::Rewritten:
            return QStringLiteral(
                       "上次导入后文件已被改写（上次导入结束处之前的内容不同），未导入"
                       "（此前导入的%1条记录仍保留；slowlens-cli import --again可完整重新导入）")
                .arg(before);
        case ImportOutcome::New:
            break;
    }
    return QStringLiteral("新增%1条记录").arg(added);
}

}  // namespace

// Each line is the file name, "：", the outcome, then one "；"-prefixed note per nonzero count or
// flag, in a fixed order; for example a New file with cut 3 reads
// "name：新增N条记录；3条过长的INSERT语句只保存了前10000个字符".
QString importReportText(const std::vector<FileImportReport>& reports,
                         const std::string& displayZone) {
    QStringList lines;
    for (const FileImportReport& r : reports) {
        QString line = fileName(r) + QStringLiteral("：") + outcomeText(r);
        if (r.cut > 0)
            line += QStringLiteral("；%1条过长的INSERT语句只保存了前10000个字符").arg(r.cut);
        if (r.readInPart > 0)
            line += QStringLiteral("；%1条语句超过4 MiB，只保存了前4 MiB和其余部分的字符数")
                        .arg(r.readInPart);
        if (r.figuresZeroed > 0)
            line += QStringLiteral("；%1条记录的数值不是0到2^63-1之间的数，按0保存")
                        .arg(r.figuresZeroed);
        if (r.cutAtLimit > 0)
            line +=
                QStringLiteral("；%1条语句超过数据库能保存的最大长度，已截断").arg(r.cutAtLimit);
        if (r.heldBackTail) line += QStringLiteral("；最后一条记录尚未写完，留待下次导入");
        // The zone, when the file's local times were read in another one.
        if (!r.timeZone.empty() && !displayZone.empty() && r.timeZone != displayZone &&
            r.outcome != ImportOutcome::Refused)
            line +=
                QStringLiteral("；本地时间按时区%1读取，按%2保存")
                    .arg(QString::fromStdString(r.timeZone), QString::fromStdString(displayZone));
        // The server, when it is not the one the file's name gives.
        if (r.outcome != ImportOutcome::Refused && !serverGivenByFileName(r))
            line += r.server.empty()
                        ? QStringLiteral("；无服务器")
                        : QStringLiteral("；服务器%1").arg(QString::fromStdString(r.server));
        lines << line;
    }
    // Lines are joined with CRLF and no trailing separator, so an empty report list gives an empty
    // string.
    return lines.join(QStringLiteral("\r\n"));
}

// More than one file always needs a box; an empty list does not. Zone and server notes alone never
// force a box for a single file.
bool importReportNeedsABox(const std::vector<FileImportReport>& reports) {
    if (reports.size() > 1) return true;
    for (const FileImportReport& r : reports)
        if (r.outcome != ImportOutcome::New || r.cut > 0 || r.readInPart > 0 || r.heldBackTail ||
            r.figuresZeroed > 0 || r.cutAtLimit > 0)
            return true;
    return false;
}

// The count is summed over every report, refused files included, in a 64-bit total.
QString importStatusText(const std::vector<FileImportReport>& reports) {
    qint64 added = 0;
    for (const FileImportReport& r : reports) added += r.added;
    return QStringLiteral("导入完成：新增%1条记录").arg(added);
}

// Refused files are left out of the list; when none remain only the cause is returned. The default
// displayZone is used, so no zone notes appear here.
QString importFailureText(const QString& cause, const std::vector<FileImportReport>& done) {
    std::vector<FileImportReport> imported;
    for (const FileImportReport& r : done)
        if (r.outcome != ImportOutcome::Refused) imported.push_back(r);
    if (imported.empty()) return cause;
    return cause + QStringLiteral("\r\n\r\n此前已导入的文件：\r\n") + importReportText(imported);
}

// Integer division truncates: 2500 ms shows as 2 seconds, and anything under 1000 ms as 0.
QString importWaitingText(qint64 waitedMs) {
    return QStringLiteral("正在等待另一个程序写完数据库（已等待%1秒）…").arg(waitedMs / 1000);
}
