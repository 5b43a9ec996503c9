// The layout of every window at its default and at its minimum size: no two
// visible widgets side by side overlap unless one contains the other, and no
// caption of a label, check box or button is wider than its widget.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"
#include "ui/desktop.h"
#include "ui/fCompare.h"
#include "ui/fReview.h"
#include "ui/fTrend.h"

using namespace uitest;

namespace {

// Builds the one-line name of a widget for a fault message: its class name, the first 40
// characters of a label's or button's caption, then its position and size, so a 75x23 button
// captioned OK at 10,5 reads QPushButton "OK" 10,5 75x23.
QString describe(const QWidget* w) {
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QStringLiteral("%1 \"%2\" %3,%4 %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()), text.left(40))
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

// The widest line of a caption, rich text read as the text it shows.
int captionWidth(const QFontMetrics& fm, QString text, bool rich) {
    // Rich text is turned into the text it shows first, so tags and entities add no width.
    if (rich) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    // Every ampersand is dropped before measuring, so a mnemonic marker adds no width.
    text.remove(QLatin1Char('&'));
    int widest = 0;
    // Each line is measured on its own and the widest wins: for "ab\ncdef" the result is the
    // advance of "cdef".
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// The room a widget gives its caption, or -1 when it has no caption to check.
int captionRoom(const QWidget* w) {
    // A label that wraps its words or has no text gives -1, since wrapping lets a caption fit any
    // width; otherwise its contents rectangle, without frame or margins, is the room.
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->wordWrap() || l->text().isEmpty() ? -1 : l->contentsRect().width();
    // Check boxes are tested before other buttons because a QCheckBox is also a QAbstractButton;
    // the style's contents rectangle leaves out the indicator.
    if (const auto* c = qobject_cast<const QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(c);
        return w->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width();
    }
    // Other buttons get their width less the style's button margin on each side, so an 80 px
    // button with a 6 px margin has 68 px.
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text().isEmpty()
                   ? -1
                   : w->width() - 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin);
    return -1;
}

// Only a label can be rich: either its format says so, or it is AutoText and its text looks like
// markup; buttons always come back plain.
QString captionOf(const QWidget* w, bool& rich) {
    rich = false;
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        rich = l->textFormat() == Qt::RichText ||
               (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        return l->text();
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}

// Every fault of the window's layout as it stands, one line each.
QStringList layoutFaults(QWidget& window) {
    QStringList faults;
    // Only direct children go into this list, so the overlap check compares siblings and never a
    // widget with its own parent.
    QList<QWidget*> side;
    // A dialog's size grip lies over the corner by design.
    for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow() && w->isVisibleTo(&window) && !qobject_cast<QSizeGrip*>(w)) side << w;
    // Each pair is taken once (j after i), so three siblings give three pairs; one rectangle lying
    // wholly inside the other is not a fault.
    for (qsizetype i = 0; i < side.size(); ++i)
        for (qsizetype j = i + 1; j < side.size(); ++j) {
            const QRect a = side[i]->geometry(), b = side[j]->geometry();
            if (a.intersects(b) && !a.contains(b) && !b.contains(a))
                faults << QStringLiteral("overlap: %1 and %2")
                              .arg(describe(side[i]), describe(side[j]));
        }
    // Captions, unlike overlaps, are checked on descendants at every depth that are visible within
    // the window.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(&window)) continue;
        const int room = captionRoom(w);
        if (room < 0) continue;
        bool rich = false;
        const int width = captionWidth(w->fontMetrics(), captionOf(w, rich), rich);
        if (width > room)
            faults << QStringLiteral("caption %1 px in %2 px: %3")
                          .arg(width)
                          .arg(room)
                          .arg(describe(w));
    }
    return faults;
}

// The faults at the default size and at the minimum size.
QStringList faultsAtBothSizes(QWidget& window) {
    // The window is shown and given a moment so its layout has set the geometry before anything is
    // measured.
    window.show();
    QTest::qWait(20);
    QStringList faults = layoutFaults(window);
    QSize minimum = window.minimumSize();
    // An unset minimum size is empty, so the layout's hint stands in; when both are empty the
    // fault is reported and no resize is tried.
    if (minimum.isEmpty()) minimum = window.minimumSizeHint();
    if (minimum.isEmpty()) return faults << QStringLiteral("no minimum size");
    window.resize(minimum);
    QTest::qWait(20);
    // Faults at the small size carry the size actually reached, to set them apart from the faults
    // at the default size.
    for (const QString& f : layoutFaults(window))
        faults << QStringLiteral("at %1x%2 %3").arg(window.width()).arg(window.height()).arg(f);
    return faults;
}

QByteArray entries() {
    QByteArray log;
    // Three runs over two days, with "select 1;" on both days.
    log += entry("2024-05-01T10:00:00.000000Z", "app", "localhost", 0.000008, "select 1;");
    log += entry("2024-05-01T10:00:43.000000Z", "app", "localhost", 1.5, "select 2;");
    log += entry("2024-05-02T11:00:00.000000Z", "app", "localhost", 0.25, "select 1;");
    return log;
}

}  // namespace

class TestGeometry : public QObject {
    Q_OBJECT
  private slots:
    void everyWindowLaysOut();
};

void TestGeometry::everyWindowLaysOut() {
    // The log is imported, every date chosen, the distribution shown and the most-time report run,
    // so the windows are measured holding data.
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("small.log", entries())});
    h.selectAllDates();
    f.reportOptions->cbShowDist->setChecked(true);
    f.btnQueryMostTime->click();
    QVERIFY(h.dialogs.errors().isEmpty());

    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    // The main window has no factory: the harness's own window is checked in place and never owned
    // here.
    const std::vector<Case> cases{
        {"main", nullptr},
        {"runs", [&] { return std::make_unique<TfrmLogDetail>(h.dat()); }},
        {"runs of a group",
         [&] {
             RunsGroup g;
             g.id = 1;
             return std::make_unique<TfrmLogDetail>(h.dat(), g);
         }},
        {"trend",
         [&] {
             store::TrendRequest r;
             r.id = 1;
             return std::make_unique<TfrmTrend>(h.dat(), r, QStringLiteral("select ?"), h.dialogs);
         }},
        {"comparison",
         [&] {
             CompareOptions o;
             // The comparison covers one day, the second day of the log.
             o.begin = o.end = QDate(2024, 5, 2);
             return std::make_unique<TfrmCompare>(h.dat(), h.dialogs, o);
         }},
        {"review form",
         [&] {
             auto form = std::make_unique<TfrmReview>(QStringLiteral("dba"), 2);
             // The review form takes the main window's font so its captions are measured in the
             // font the program uses.
             form->setFont(f.font());
             return form;
         }},
        {"sql help", [&] { return std::make_unique<SqlHelpWindow>(); }},
        {"message box",
         [&] {
             return std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("SlowLens"),
                                                  QStringLiteral("无法保存图片：/tmp/x.png"),
                                                  QMessageBox::Ok);
         }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> own = c.make ? c.make() : nullptr;
        QWidget& window = own ? *own : static_cast<QWidget&>(f);
        const QSize before = window.size();
        const QStringList faults = faultsAtBothSizes(window);
        // The size is put back so the main window, checked again below, starts from its default
        // size.
        window.resize(before);
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QString::fromLatin1(c.name) + ":\n" + faults.join('\n')));
    }
    // The main window with the problem view that shows its ratio box and the
    // longest line of what a view shows.
    for (const store::ProblemView view :
         {store::ProblemView::ExaminedRatio, store::ProblemView::TmpDisk}) {
        // Each problem view is chosen before the main window is checked at both sizes, since each
        // view changes what the window shows.
        f.reportOptions->diagnostics->choose(view);
        const QStringList faults = faultsAtBothSizes(f);
        QVERIFY2(faults.isEmpty(), qPrintable("main with a problem view:\n" + faults.join('\n')));
    }
    QVERIFY(h.dialogs.errors().isEmpty());
}

SLOWLENS_UI_TEST_MAIN(TestGeometry)
#include "tst_geometry.moc"
