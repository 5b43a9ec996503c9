// The trend chart window (see fTrend.h).
//
// Design notes:
//  1. The charts draw the buckets and the histogram, never single runs, so
//     drawing costs the same for ten runs or a million; reading the runs is
//     one pass over the covering index (store/trend.h).
//  2. Times on the x axis are the stored wall-clock times: a date-time value
//     becomes the moment of the same wall-clock time in the local zone, which
//     the axis shows.
//  3. The x axis spans the buckets that hold runs, with a margin of a few
//     buckets, so that runs of a minute inside a day's range fill the chart.
//  4. Counts (left, blue) and seconds (right, orange) each have their axis
//     in their series' colour, ticks at 1, 2 or 5 times a power of ten:
//     whole numbers for counts, no more decimals than the step needs for
//     seconds.  The histogram counts on a logarithmic scale.
//  5. Axis titles are set in a Chinese font (WenQuanYi Micro Hei, Noto Sans
//     CJK SC), so the room the chart measures for them is the room they take.
#include "ui/fTrend.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFont>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/display_format.h"
#include "store/uData.h"
#include "ui/application.h"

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

const QColor kRunsColour(31, 119, 180);  // blue: counts, left axis
const QColor kTimeColour(214, 96, 0);    // orange: seconds, right axis

QString axisFormat(store::BucketUnit unit) {
    switch (unit) {
        case store::BucketUnit::Second:
            return QStringLiteral("hh:mm:ss");
        case store::BucketUnit::Minute:
        case store::BucketUnit::FiveMinutes:
        case store::BucketUnit::Hour:
            return QStringLiteral("MM-dd hh:mm");
        case store::BucketUnit::Day:
            break;
    }
    return QStringLiteral("yyyy-MM-dd");
}

// A step of 1, 2 or 5 times a power of ten that cuts 0..top into at most
// five parts.
double niceStep(double top) {
    const double raw = top / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// The axis from 0 to a whole number of steps above top, ticks at the steps;
// counts get whole steps, seconds as many decimals as the step needs (at
// most six) (design note 4).
void setReadableRange(QValueAxis* axis, double top, bool counts) {
    if (!(top > 0)) top = counts ? 1 : 0.000001;
    double step = niceStep(top);
    if (counts)
        step = std::max(1.0, std::round(step));
    else
        step = std::max(step, 0.000001);
    const double end = std::ceil(top / step - 1e-9) * step;
    axis->setRange(0, end);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    const int decimals =
        counts ? 0 : std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

// Sets the axis title in a font that has the Chinese glyphs.  The chart
// makes room for a title by the metrics of its font; a title drawn in a
// fallback font is taller than that room and is cut to "…" (design note 5).
void setChineseTitle(QAbstractAxis* axis, const QString& title) {
    QFont font = axis->titleFont();
    font.setFamilies(
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), font.family()});
    axis->setTitleFont(font);
    axis->setTitleText(title);
}

// The series and its axis in one colour, the axis title included.
void paintSeries(QLineSeries* series, QValueAxis* axis, const QColor& colour) {
    QPen pen(colour);
    pen.setWidth(2);
    series->setPen(pen);
    series->setColor(colour);
    axis->setLinePenColor(colour);
    axis->setLabelsColor(colour);
    axis->setTitleBrush(colour);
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
    : GuardedEvents<QDialog>(parent), trend_(dat.loadTrend(request)), dialogs_(dialogs) {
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

QString TfrmTrend::timeChartTitle() const {
    QString title = trend_.bucketDays > 1
                        ? QStringLiteral("每 %1 天的执行次数和总用时").arg(trend_.bucketDays)
                        : QStringLiteral("每%1的执行次数和总用时")
                              .arg(QString::fromStdString(store::bucketUnitName(trend_.unit)));
    if (trend_.outOfSpan > 0)
        title += QStringLiteral("（%1 次执行的时间不在 1 至 9999 年之间，未画出）")
                     .arg(trend_.outOfSpan);
    return title;
}

void TfrmTrend::buildTimeChart() {
    QChart* chart = timeChart();
    chart->setTitle(timeChartTitle());
    auto* runs = new QLineSeries(chart);
    auto* time = new QLineSeries(chart);
    runs->setName(QStringLiteral("查询次数"));
    time->setName(QStringLiteral("总用时(秒)"));
    QList<QPointF> runPoints, timePoints;
    double maxRuns = 1, maxTime = 0;
    std::optional<std::size_t> firstBusy, lastBusy;
    for (std::size_t i = 0; i < trend_.buckets.size(); ++i) {
        const store::TrendBucket& b = trend_.buckets[i];
        const auto x = static_cast<double>(msecsOf(b.start));
        runPoints.append({x, static_cast<double>(b.runs)});
        timePoints.append({x, store::roundedSeconds(b.totalTime)});
        maxRuns = std::max(maxRuns, static_cast<double>(b.runs));
        maxTime = std::max(maxTime, b.totalTime);
        if (b.runs > 0) {
            if (!firstBusy) firstBusy = i;
            lastBusy = i;
        }
    }
    runs->replace(runPoints);
    time->replace(timePoints);
    chart->addSeries(runs);
    chart->addSeries(time);
    auto* x = new QDateTimeAxis(chart);
    x->setFormat(axisFormat(trend_.unit));
    if (firstBusy) {  // design note 3
        const double pad = std::max(2.0, 0.05 * static_cast<double>(*lastBusy - *firstBusy));
        const double w = trend_.width;
        x->setRange(momentOf(trend_.buckets[*firstBusy].start - pad * w),
                    momentOf(trend_.buckets[*lastBusy].start + pad * w));
    }
    x->setTickCount(6);
    auto* yRuns = new QValueAxis(chart);
    auto* yTime = new QValueAxis(chart);
    setReadableRange(yRuns, maxRuns, true);
    setReadableRange(yTime, maxTime, false);
    setChineseTitle(yRuns, QStringLiteral("次数"));
    setChineseTitle(yTime, QStringLiteral("总用时（秒）"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(yRuns, Qt::AlignLeft);
    chart->addAxis(yTime, Qt::AlignRight);
    runs->attachAxis(x);
    runs->attachAxis(yRuns);
    time->attachAxis(x);
    time->attachAxis(yTime);
    paintSeries(runs, yRuns, kRunsColour);
    paintSeries(time, yTime, kTimeColour);
    const bool few = std::count_if(trend_.buckets.begin(), trend_.buckets.end(),
                                   [](const store::TrendBucket& b) { return b.runs > 0; }) <= 60;
    runs->setPointsVisible(few);
    time->setPointsVisible(few);
}

void TfrmTrend::buildHistogram() {
    QChart* chart = histogramChart();
    chart->setTitle(QStringLiteral("用时分布（每个数量级一栏，共 %1 次执行；次数为对数刻度）")
                        .arg(trend_.runs));
    auto* set = new QBarSet(QStringLiteral("查询次数"));
    set->setColor(kRunsColour);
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
    // A logarithmic count scale, so that a tail of a few slow runs shows
    // beside thousands of fast ones (design note 4).
    auto* y = new QLogValueAxis(chart);
    y->setBase(10);
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setRange(0.5, std::pow(10.0, std::ceil(std::log10(static_cast<double>(most) * 1.5))));
    y->setMinorTickCount(-1);
    setChineseTitle(y, QStringLiteral("次数"));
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
