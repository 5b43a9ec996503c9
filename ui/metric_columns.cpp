// The diagnostic columns in the grids (see metric_columns.h).
#include "ui/metric_columns.h"

#include <map>

#include "analysis/run_metrics.h"

namespace {

// The English name of a diagnostic column by its title.
const std::string* nameOf(const std::string& title) {
    // The title-to-name map is built once, on the first call, by inverting metricFieldNames; if
    // two names shared a title, emplace would keep the first.
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> out;
        for (const auto& [name, t] : store::metricFieldNames()) out.emplace(t, name);
        return out;
    }();
    const auto it = names.find(title);
    // The returned pointer points into the static map, so it stays valid for the rest of the
    // program.
    return it == names.end() ? nullptr : &it->second;
}

// The figure a "…总计" or "…平均" column sums, as the log writes it.
QString figureOf(const std::string& title) {
    QString t = QString::fromStdString(title);
    // chop(2) drops the last two characters, the "总计" or "平均" suffix, so the title must end with
    // one of them.
    t.chop(2);
    return t;
}

}  // namespace

std::optional<store::ColumnKind> metricColumnKind(const std::string& title) {
    const std::string* name = nameOf(title);
    if (!name) return std::nullopt;
    // Checks run in order: any "_share" name is a percentage, and the listed average and ratio
    // names take two decimals; "sum_" and every other name fall to nullopt and are formatted by
    // display_format.h.
    if (name->ends_with("_share")) return store::ColumnKind::Percent;
    if (name->starts_with("avg_") || name->starts_with("examined_per_") ||
        *name == "bytes_sent_per_run")
        return store::ColumnKind::AverageCount;
    return std::nullopt;
}

QString metricColumnTip(const std::string& title) {
    const std::string* name = nameOf(title);
    if (!name) return {};
    const QString t = QString::fromStdString(title);
    static const std::map<std::string, QString> tips = {
        {"examined_per_sent",
         QStringLiteral("检查行数除以发送行数（发送 0 行按 1 行算），显示两位小数")},
        {"examined_per_affected", QStringLiteral("检查行数除以影响行数，显示两位小数")},
        {"bytes_sent_per_run", QStringLiteral("每次执行平均发送的字节数")},
        {"errors", QStringLiteral("出错的执行次数")},
        {"error_share", QStringLiteral("出错的执行占日志记有错误号的执行的百分比")},
        {"killed", QStringLiteral("被杀的执行次数")},
        {"killed_share", QStringLiteral("被杀的执行占日志记有此项的执行的百分比")},
        {"lock_share", QStringLiteral("等锁时间占总用时的百分比")},
        {"sampled", QStringLiteral("日志按此比例抽样记录执行（log_slow_rate_limit）")},
        {"estimated_runs", QStringLiteral("按抽样比例估计的实际执行次数")},
        {"estimated_time", QStringLiteral("按抽样比例估计的实际总用时，单位：秒")},
    };
    // Named tips win over the pattern rules below, so "error_share" and "killed_share" get their
    // own wording, not the generic share text.
    if (const auto it = tips.find(*name); it != tips.end()) return it->second;
    if (name->ends_with("_share"))
        return QStringLiteral("有“%1”的执行占日志记有此项的执行的百分比").arg(t);
    // The generic sum and average tips quote the title without its suffix, as figureOf gives it.
    if (name->starts_with("sum_")) return QStringLiteral("日志中 %1 的总计").arg(figureOf(title));
    if (name->starts_with("avg_"))
        return QStringLiteral("日志中 %1 每次执行的平均数（显示两位小数）").arg(figureOf(title));
    return {};
}
