// The main window's report options (see report_options.h).
#include "ui/report_options.h"

#include <QDate>
#include <QProgressBar>

#include "analysis/statements.h"
#include "base/datetime.h"
#include "store/uData.h"

namespace {

// Only the calendar day of the stored date-time is kept; the time of day is dropped.
QDate dayOf(double dateTime) {
    const slowlens::DateTimeParts p = slowlens::fromDateTime(dateTime);
    return QDate(p.year, p.month, p.day);
}

QString dayText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Whether the days of the range meet the stored span of run times.
bool overlaps(const store::DayRange& range, const std::pair<double, double>& span) {
    // Day numbers from daysFromCivil are compared straight with the stored span, so the span is in
    // the same day count. Adding 1 to the end makes the last day inclusive: a range of days 100 to
    // 101 meets a span starting at 101.5 because 102 > 101.5.
    const auto day = [](const store::CivilDate& d) {
        return static_cast<double>(slowlens::daysFromCivil(d.year, d.month, d.day));
    };
    return day(range.begin) <= span.second && day(range.end) + 1 > span.first;
}

}  // namespace

// The widgets are parented to the window, not to this object, so the window owns and lays them
// out.
ReportOptions::ReportOptions(QWidget* parent, AnchorSet& anchors) : QObject(parent) {
    cbByClass = new QCheckBox(QStringLiteral("按类别合并"), parent);
    cbShowDist = new QCheckBox(QStringLiteral("显示分布"), parent);
    cbShowReviews = new QCheckBox(QStringLiteral("显示审核"), parent);
    cbUnreviewedOnly = new QCheckBox(QStringLiteral("隐藏已审核"), parent);
    cbShowReviews->setToolTip(
        QStringLiteral("在分析结果中显示审核状态、审核备注、审核人、工单、审核时间、首次出现、"
                       "最后出现和新出现；按类别合并时总是显示"));
    cbUnreviewedOnly->setToolTip(QStringLiteral("只显示未审核和需复查的语句（同时显示审核列）"));
    lblStatus = new QLabel(parent);
    // The first row of options ends with the report's boxes, the second holds
    // 隐藏已审核 before the store's name (fMain.cpp, design note 5).
    anchors.place(cbByClass, {552, 41, 88, 19}, akLeft | akTop);
    anchors.place(cbShowDist, {642, 41, 84, 19}, akLeft | akTop);
    anchors.place(cbShowReviews, {728, 41, 84, 19}, akLeft | akTop);
    anchors.place(cbUnreviewedOnly, {464, 66, 96, 19}, akLeft | akTop);
    anchors.place(lblStatus, {4, 429, 812, 17}, akLeft | akRight | akBottom);
    // The third row, above the custom statement's editor (fMain.cpp, design note 5).
    diagnostics = new DiagnosticOptions(parent, anchors, 92);
    lblStatus->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lblStatus->hide();
    // The link's target is ignored; it always emits the span saved by the last empty-result
    // message.
    connect(lblStatus, &QLabel::linkActivated, this,
            [this] { emit rangeOffered(offeredFirst_, offeredLast_); });
}

std::optional<std::string> ReportOptions::reportSQL(Tdat& dat, const store::DayRange& range,
                                                    std::optional<int> accountId,
                                                    const std::string& database,
                                                    const store::ServerFilter& server) {
    // The problem view and range are saved before the early return, so analysisShown judges the
    // result this call led to.
    shownProblem_ = diagnostics->problem();
    shownRange_ = range;
    const bool metrics = diagnostics->columnsWanted();
    // With all four options off there is no group report; the caller runs its most-time statement
    // instead.
    if (!cbByClass->isChecked() && !cbShowDist->isChecked() && !reviewColumns() && !metrics)
        return std::nullopt;
    store::GroupReportRequest r;
    r.by = cbByClass->isChecked() ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    r.wide = cbShowDist->isChecked();
    r.reviews = reviewColumns();
    r.unreviewedOnly = cbUnreviewedOnly->isChecked();
    r.range = range;
    r.accountId = accountId;
    r.database = database;
    r.server = server;
    if (metrics) return dat.prepareMetricsReport(r, shownProblem_);  // design note 5
    return dat.prepareGroupReport(r);
}

bool ReportOptions::reviewColumns() const {
    return cbByClass->isChecked() || cbShowReviews->isChecked() || cbUnreviewedOnly->isChecked();
}

void ReportOptions::analysisShown(Tdat& dat, bool byClass) {
    resultByClass_ = byClass;
    // A non-empty result clears the status line and ends here.
    if (dat.qry.active() && dat.qry.recordCount() > 0) return setStatus({});
    const auto span = dat.storedRunSpan();
    // The problem-view message is used only when the range does hold stored runs; otherwise the
    // no-run messages below apply, because an empty view then says nothing about the problem.
    if (shownProblem_ && span && overlaps(shownRange_, *span)) {
        const QString caption = diagnostics->cbProblemView->currentText();
        return setStatus(QStringLiteral("所选范围内没有属于问题视图“%1”的语句。").arg(caption));
    }
    if (!span)
        setStatus(QStringLiteral("所选时间范围内没有执行记录；库中还没有带时间的执行记录。"));
    else {
        // The span's days are kept for the link, which may be clicked long after this call.
        offeredFirst_ = dayOf(span->first);
        offeredLast_ = dayOf(span->second);
        setStatus(QStringLiteral("所选时间范围内没有执行记录；已存储的执行记录从 %1 到 %2。"
                                 "<a href=\"range\">显示这些日期</a>")
                      .arg(dayText(offeredFirst_), dayText(offeredLast_)),
                  Qt::RichText);
    }
}

void ReportOptions::customShown() {
    resultByClass_ = false;
    shownProblem_.reset();
    setStatus({});
}

std::string ReportOptions::runsSQL(const store::DayRange& range, std::optional<int> accountId,
                                   int id, const std::string& database,
                                   const store::ServerFilter& server, bool withServers) const {
    // The grouping comes from the last analysis shown, not from the check box, so a box ticked
    // afterwards does not change which runs a row opens.
    const std::string sql =
        resultByClass_ ? store::classRunsSQL(range, accountId, id, database, server)
                       : store::runsSQL(range.begin, range.end, accountId, id, database, server);
    return withServers ? store::withServerColumn(sql) : sql;
}

// The line's visibility follows its text. An empty text hides it but does not bring the progress
// bar back.
void ReportOptions::setStatus(const QString& text, Qt::TextFormat format) {
    lblStatus->setTextFormat(format);
    lblStatus->setText(text);
    lblStatus->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // The status takes the progress bar's place until the next import.
        if (auto* pb = lblStatus->parentWidget()->findChild<QProgressBar*>()) pb->hide();
        lblStatus->raise();
    }
}
