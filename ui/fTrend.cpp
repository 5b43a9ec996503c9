// The trend chart window (see fTrend.h).
//
// Design notes:
//  1. The charts draw the buckets and the histogram, never single runs, so
//     drawing costs the same for ten runs or a million; reading the runs is
//     one pass over the covering index (store/trend.h).
//  2. Times on the x axis are the stored wall-clock times: a date-time value
//     becomes the moment of the same wall-clock time in the local zone, which
//     the axis shows.
#include "fTrend.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPainter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

#include "application.h"
#include "uData.h"

namespace {

constexpr double kUnixEpochDays = 25569;  // 1970-01-01 as a date-time value

// The moment of a stored wall-clock time in the local zone the axis shows.
QDateTime momentOf(double dateTime) {
    const auto utc = static_cast<qint64>((dateTime - kUnixEpochDays) * 86400000.0 + 0.5);
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC);
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

qint64 msecsOf(double dateTime) {
    return momentOf(dateTime).toMSecsSinceEpoch();
}

QChartView* makeView(QWidget* parent) {
    auto* view = new QChartView(new QChart(), parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    return view;
}

}  // namespace

TfrmTrend::TfrmTrend(Tdat& dat, const store::TrendRequest& request, const QString& text,
                     Dialogs& dialogs, QWidget* parent)
    : GuardedEvents<QDialog>(parent),
      trend_(store::loadTrend(dat.conn, request)),
      dialogs_(dialogs) {
    setWindowTitle(request.by == store::GroupBy::Class
                       ? QStringLiteral("趋势图 - 类别 %1").arg(request.id)
                       : QStringLiteral("趋势图 - 规则化SQL %1").arg(request.id));
    resize(820, 560);
    lblText = new QLabel(text.simplified().left(300), this);
    timeView_ = makeView(this);
    histogramView_ = makeView(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblText);
    layout->addWidget(timeView_, 3);
    layout->addWidget(histogramView_, 2);
    buildTimeChart();
    buildHistogram();
    pmChart = new QMenu(this);
    miSavePng = pmChart->addAction(QStringLiteral("保存为PNG图片"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmChart->popup(mapToGlobal(pos)); });
    for (QChartView* v : {timeView_, histogramView_}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& pos) { pmChart->popup(v->mapToGlobal(pos)); });
    }
    connect(miSavePng, &QAction::triggered, this,
            [this] { runHandler([&] { miSavePngClick(); }); });
    saveDialog_.title = QStringLiteral("请选择要保存到的PNG文件");
    saveDialog_.filter = QStringLiteral("*.png");
    saveDialog_.defaultSuffix = QStringLiteral("png");
}

QChart* TfrmTrend::timeChart() const {
    return timeView_->chart();
}

QChart* TfrmTrend::histogramChart() const {
    return histogramView_->chart();
}

void TfrmTrend::buildTimeChart() {
    QChart* chart = timeChart();
    QString title = !trend_.perDay ? QStringLiteral("每小时的执行次数和总用时")
                    : trend_.bucketDays == 1
                        ? QStringLiteral("每天的执行次数和总用时")
                        : QStringLiteral("每 %1 天的执行次数和总用时").arg(trend_.bucketDays);
    if (trend_.outOfSpan > 0)
        title += QStringLiteral("（%1 次执行的时间不在 1 至 9999 年之间，未画出）")
                     .arg(trend_.outOfSpan);
    chart->setTitle(title);
    auto* runs = new QLineSeries(chart);
    auto* time = new QLineSeries(chart);
    runs->setName(QStringLiteral("查询次数"));
    time->setName(QStringLiteral("总用时(秒)"));
    QList<QPointF> runPoints, timePoints;
    double maxRuns = 1, maxTime = 1;
    for (const store::TrendBucket& b : trend_.buckets) {
        const auto x = static_cast<double>(msecsOf(b.start));
        runPoints.append({x, static_cast<double>(b.runs)});
        timePoints.append({x, b.totalTime});
        maxRuns = std::max(maxRuns, static_cast<double>(b.runs));
        maxTime = std::max(maxTime, b.totalTime);
    }
    runs->replace(runPoints);
    time->replace(timePoints);
    chart->addSeries(runs);
    chart->addSeries(time);
    auto* x = new QDateTimeAxis(chart);
    x->setFormat(trend_.perDay ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd hh:mm"));
    if (!trend_.buckets.empty())
        x->setRange(momentOf(trend_.buckets.front().start), momentOf(trend_.buckets.back().start));
    x->setTickCount(std::clamp(static_cast<int>(trend_.buckets.size()), 2, 8));
    auto* yRuns = new QValueAxis(chart);
    auto* yTime = new QValueAxis(chart);
    yRuns->setRange(0, maxRuns * 1.05);
    yTime->setRange(0, maxTime * 1.05);
    yRuns->setTitleText(QStringLiteral("次数"));
    yTime->setTitleText(QStringLiteral("秒"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(yRuns, Qt::AlignLeft);
    chart->addAxis(yTime, Qt::AlignRight);
    runs->attachAxis(x);
    runs->attachAxis(yRuns);
    time->attachAxis(x);
    time->attachAxis(yTime);
}

void TfrmTrend::buildHistogram() {
    QChart* chart = histogramChart();
    chart->setTitle(QStringLiteral("用时分布（每个数量级一栏，共 %1 次执行）").arg(trend_.runs));
    auto* set = new QBarSet(QStringLiteral("查询次数"));
    QStringList labels;
    qint64 most = 1;
    for (int i = 0; i < store::kHistogramBars; ++i) {
        *set << static_cast<double>(trend_.histogram[static_cast<std::size_t>(i)]);
        most = std::max<qint64>(most, trend_.histogram[static_cast<std::size_t>(i)]);
        labels << QString::fromStdString(store::histogramLabel(i));
    }
    auto* series = new QBarSeries(chart);
    series->append(set);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis(chart);
    x->append(labels);
    auto* y = new QValueAxis(chart);
    y->setRange(0, static_cast<double>(most) * 1.05);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    chart->legend()->hide();
}

bool TfrmTrend::savePng(const QString& fileName) {
    return grab().save(fileName, "PNG");
}

void TfrmTrend::miSavePngClick() {
    const QString file = dialogs_.saveFile(this, saveDialog_);
    if (file.isEmpty()) return;
    saveDialog_.fileName = file;
    if (!savePng(file))
        dialogs_.message(this, QStringLiteral("无法保存图片：") + file, MessageKind::Error);
}

void TfrmTrend::centreOver(const QWidget* window) {
    if (!window) return;
    move(window->frameGeometry().center() - QPoint(width() / 2, height() / 2));
}
