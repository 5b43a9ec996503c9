// The data-bound views over a real query: the table model, the grid and the
// memo, and the anchored placement.
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "tests/ui/ui_test_support.h"
#include "ui/anchors.h"
#include "ui/data_views.h"

using namespace uitest;

namespace {

// A table of three rows: an integer, a text, a date-time and a real column.
struct SmallTable {
    // The file is created first, so the connection opens an existing, empty database inside the
    // temporary directory.
    SmallTable() {
        QFile file(dir.filePath("views.db"));  // an empty file is an empty database
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(file.fileName()));
        file.close();
        conn.open(file.fileName().toStdString());
        // Column seen holds real numbers that read as dates, with the time of day in the fraction.
        // 45413.5 shows as 2024-05-01 12:00:00 and 45414.0 as the next midnight, as
        // modelShowsTheResult_data expects. Row 3 holds nulls.
        conn.exec(
            "create table t(id integer primary key, name text, seen datetime, cost real);"
            "insert into t values(1, 'alpha', 45413.5, 1.25);"
            "insert into t values(2, '中文', 45414.0, 10.0);"
            "insert into t values(3, null, null, 0.5);");
        q.setSQL("select id, name, seen, cost from t order by id");
        q.open();
    }
    // Members are built in declaration order: the directory, the connection, the query on the
    // connection, then the data source on the query. Destruction runs backwards, so nothing
    // outlives what it uses.
    QTemporaryDir dir;
    store::Connection conn;
    store::Query q{conn};
    store::DataSource ds{q};
};

}  // namespace

class TestDataViews : public QObject {
    Q_OBJECT
  private slots:
    void modelShowsTheResult_data();
    void modelShowsTheResult();
    void estimatedPercentilesReadApproximately();
    void modelFollowsOpenCloseAndSort();
    void gridAndQueryShareTheCurrentRow();
    void walkOverTheQueryLeavesTheHeaderSizesAlone();
    void gridRaisesTitleClicksAndDoubleClicks();
    void memoShowsTheBoundField();
    void gridScrollsAHundredThousandRows_data();
    void gridScrollsAHundredThousandRows();
    void anchorsKeepEdgeDistances_data();
    void anchorsKeepEdgeDistances();
};

// Numbers align right, while texts and date-times do not. Null cells read as empty text.
void TestDataViews::modelShowsTheResult_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rightAligned");
    QTest::newRow("integer") << 0 << 0 << "1" << true;
    QTest::newRow("text") << 0 << 1 << "alpha" << false;
    QTest::newRow("chinese text") << 1 << 1 << "中文" << false;
    QTest::newRow("date-time") << 0 << 2 << "2024-05-01 12:00:00" << false;
    QTest::newRow("midnight") << 1 << 2 << "2024-05-02 00:00:00" << false;
    QTest::newRow("real") << 0 << 3 << "1.25" << true;
    QTest::newRow("null text") << 2 << 1 << "" << false;
    QTest::newRow("null date-time") << 2 << 2 << "" << false;
}

void TestDataViews::modelShowsTheResult() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, rightAligned);
    SmallTable t;
    QueryTableModel m;
    m.setDataSource(&t.ds);
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(m.columnCount(), 4);
    // Header titles are the field names of the select list.
    QCOMPARE(m.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("seen"));
    QCOMPARE(m.fieldName(3), QStringLiteral("cost"));
    const QModelIndex index = m.index(row, column);
    QCOMPARE(index.data().toString(), text);
    const auto align = index.data(Qt::TextAlignmentRole);
    // An absent alignment counts as not right-aligned.
    QCOMPARE(align.isValid() && (align.value<Qt::Alignment>() & Qt::AlignRight), rightAligned);
    QVERIFY(!(m.flags(index) & Qt::ItemIsEditable));
}

// A percentile whose row says it is an estimate reads "≈" before its figure;
// an exact one, and the other columns, read as they are.
void TestDataViews::estimatedPercentilesReadApproximately() {
    SmallTable t;
    t.q.close();
    // The last column flags whether the row's percentile is exact. Row 1's 0 marks 0.25 as
    // estimated and row 2's 1 leaves 0.125 plain. Row 3's null percentile stays empty despite its
    // 0 flag.
    t.q.setSQL(
        "select 1 as id, 0.25 as [95%用时], 0.5 as 最大用时, 0 as 分位数精确 union all"
        " select 2, 0.125, 0.5, 1 union all select 3, null, null, 0");
    t.q.open();
    QueryTableModel m;
    m.setDataSource(&t.ds);
    QCOMPARE(m.index(0, 1).data().toString(), QStringLiteral("≈0.250000"));
    // 最大用时 is no percentile, so the estimate flag of row 1 leaves it as it is.
    QCOMPARE(m.index(0, 2).data().toString(), QStringLiteral("0.500000"));
    QCOMPARE(m.index(1, 1).data().toString(), QStringLiteral("0.125000"));
    QCOMPARE(m.index(2, 1).data().toString(), QString());
    // As the grid paints it.
    DataGrid grid;
    grid.setDataSource(&t.ds);
    grid.resize(420, 140);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(grid.grab().save(screenshotPath("estimated-percentiles.png")));
}

void TestDataViews::modelFollowsOpenCloseAndSort() {
    SmallTable t;
    QueryTableModel m;
    m.setDataSource(&t.ds);
    // A re-sort must reach the model as exactly one reset.
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    t.q.setSort("cost DESC");
    QCOMPARE(resets.size(), 1);
    // Sorting by cost descending puts 中文 (cost 10.0) first.
    QCOMPARE(m.index(0, 1).data().toString(), QStringLiteral("中文"));
    t.q.close();
    QCOMPARE(m.rowCount(), 0);
    QCOMPARE(m.columnCount(), 0);
    // A closed query leaves no current row, reported as -1.
    QCOMPARE(m.currentRow(), -1);
    t.q.setSQL("select name from t where id > 1");
    t.q.open();
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.columnCount(), 1);
    QCOMPARE(m.currentRow(), 0);
    // The vertical header marks the current row with ▶ (U+25B6), and reopening makes row 0
    // current.
    QCOMPARE(m.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("\u25B6"));
    m.setDataSource(nullptr);  // unbound: nothing, and no more events
    QCOMPARE(m.rowCount(), 0);
    t.q.close();
    QCOMPARE(m.rowCount(), 0);
}

void TestDataViews::gridAndQueryShareTheCurrentRow() {
    SmallTable t;
    DataGrid grid;
    grid.setDataSource(&t.ds);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.currentIndex().row(), 0);
    // Selecting in the grid moves the query's record, and the ▶ mark moves with it.
    grid.selectRow(2);
    QCOMPARE(t.q.recNo(), std::size_t{2});
    QCOMPARE(grid.queryModel()->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("\u25B6"));
    QCOMPARE(grid.queryModel()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QString());
    // In the other direction, moving the query moves the grid's current row and leaves only that
    // row selected.
    t.q.first();
    QCOMPARE(grid.currentIndex().row(), 0);
    QCOMPARE(grid.selectionModel()->selectedRows().size(), 1);
    QCOMPARE(grid.selectionModel()->selectedRows().front().row(), 0);
    // A click on a cell moves the query too.
    const QRect cell = grid.visualRect(grid.model()->index(1, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(t.q.recNo(), std::size_t{1});
    // The grid does not sort by itself. It selects whole rows, draws grid lines and keeps its
    // columns resizable by hand.
    QVERIFY(!grid.isSortingEnabled());
    QVERIFY(grid.showGrid());
    QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

// Counts the paint events of the widget it filters.
class PaintCounter : public QObject {
  public:
    // Incremented for each Paint event. The test resets it once pending events have been
    // processed.
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        // Returning false lets the paint go on to the header.
        return false;
    }
};

void TestDataViews::walkOverTheQueryLeavesTheHeaderSizesAlone() {
    SmallTable t;
    DataGrid grid;
    grid.setDataSource(&t.ds);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    PaintCounter rowHeader;
    grid.verticalHeader()->viewport()->installEventFilter(&rowHeader);
    // Flushes the paints caused by showing the grid, so only paints caused by the walk are
    // counted.
    QCoreApplication::processEvents();
    rowHeader.paints = 0;
    // headerDataChanged makes the row header measure its sections again: at
    // every row of a pass over a large result (an export) that costs seconds.
    QSignalSpy headerChanges(grid.model(), &QAbstractItemModel::headerDataChanged);
    // Walks every record, and each step moves the current row.
    for (t.q.first(); !t.q.eof(); t.q.next()) {
    }
    QCOMPARE(headerChanges.size(), 0);
    // The grid shows the last row as current, and the indicator is repainted there.
    QCOMPARE(grid.currentIndex().row(), 2);
    QCOMPARE(grid.queryModel()->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("\u25B6"));
    // QTRY_VERIFY runs the event loop until the repaint arrives or the timeout ends.
    QTRY_VERIFY(rowHeader.paints > 0);
}

void TestDataViews::gridRaisesTitleClicksAndDoubleClicks() {
    SmallTable t;
    DataGrid grid;
    grid.setDataSource(&t.ds);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy titles(&grid, &DataGrid::titleClicked);
    QSignalSpy doubles(&grid, &DataGrid::gridDoubleClicked);
    QHeaderView* header = grid.horizontalHeader();
    // Clicks 5 pixels into section 1 at half the header's height, which is the title of the name
    // column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles.front().front().toString(), QStringLiteral("name"));
    // The signal hands the title to the owner, and the query's sort stays empty.
    QCOMPARE(t.q.sort(), std::string());  // the grid itself never sorts
    // (10, 5) lies in the top-left cell of the viewport.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(doubles.size(), 1);
    // With double clicks disabled, the same gesture raises nothing, so the count stays at 1.
    grid.setDoubleClickEnabled(false);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(doubles.size(), 1);
}

void TestDataViews::memoShowsTheBoundField() {
    SmallTable t;
    DataMemo memo;
    QVERIFY(memo.isReadOnly());
    // A field name can be set before any data source is bound, and the memo stays empty until one
    // is.
    memo.setFieldName("name");
    QCOMPARE(memo.toPlainText(), QString());  // no data source yet
    memo.setDataSource(&t.ds);
    QCOMPARE(memo.toPlainText(), QStringLiteral("alpha"));
    // Moving the query's record updates the memo without any call on the memo.
    t.q.moveTo(1);
    QCOMPARE(memo.toPlainText(), QStringLiteral("中文"));
    memo.setFieldName(QString());
    QCOMPARE(memo.toPlainText(), QString());
    // With no field name, moving the record still shows nothing.
    t.q.moveTo(0);
    QCOMPARE(memo.toPlainText(), QString());
    memo.setFieldName("NAME");  // field names match without regard to case
    QCOMPARE(memo.toPlainText(), QStringLiteral("alpha"));
    memo.setFieldName("no_such_field");
    QCOMPARE(memo.toPlainText(), QString());
    memo.setFieldName("cost");
    // After the re-sort, the check reads the query's current cost instead of assuming which row is
    // current.
    t.q.setSort("cost ASC");
    QCOMPARE(memo.toPlainText(), QString::fromStdString(t.q.fieldByName("cost").asString()));
    t.q.close();
    QCOMPARE(memo.toPlainText(), QString());
}

void TestDataViews::gridScrollsAHundredThousandRows_data() {
    QTest::addColumn<std::size_t>("window");  // the query's window budget
    // 64 << 20 bytes is 64 MiB. 256 << 10 is 256 KiB, which the check further down expects to be
    // too small to hold every row.
    QTest::newRow("whole") << (std::size_t{64} << 20);
    QTest::newRow("small window") << (std::size_t{256} << 10);
}

// A result of 100,000 rows opens with its first rows only; scrolling to the
// end again and again brings every row into the grid, each with its values;
// back at the top, rows that left the query's window read again.
void TestDataViews::gridScrollsAHundredThousandRows() {
    constexpr int kRows = 100000;
    QFETCH(std::size_t, window);
    SmallTable t;
    t.q.setWindowBudget(window);
    // The recursive CTE yields ids 1 to 100000, so row r holds id r + 1 and the name "row r+1".
    t.q.setSQL(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000)"
        " select i as id, 'row ' || i as name from n");
    t.q.open();
    DataGrid grid;
    grid.resize(400, 300);
    grid.setDataSource(&t.ds);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QueryTableModel* m = grid.queryModel();
    // Opening reads only a first part of the result, and canFetchMore reports that more remains.
    QVERIFY2(m->rowCount() < kRows, "the rows come as they are reached");
    QVERIFY(m->canFetchMore(QModelIndex()));
    // Each scroll to the bottom lets the view fetch another part. The round limit stops the loop
    // if fetching stalls, and the row count check then fails.
    for (int round = 0; round < kRows && m->canFetchMore(QModelIndex()); ++round) {
        grid.scrollToBottom();
        QCoreApplication::processEvents();
    }
    QCOMPARE(m->rowCount(), kRows);
    QVERIFY(t.q.complete());
    grid.scrollToBottom();
    QCoreApplication::processEvents();
    // The row two pixels above the viewport's bottom is the last visible one, and it must be row
    // 99999.
    const int lastShown = grid.rowAt(grid.viewport()->height() - 2);
    QCOMPARE(lastShown, kRows - 1);
    // Checks rows at the start, on both sides of 10000, in the middle and at the end. For example,
    // row 54321 reads id 54322.
    for (int row : {0, 9999, 10000, 54321, kRows - 1}) {
        QCOMPARE(m->data(m->index(row, 0), Qt::DisplayRole).toString(), QString::number(row + 1));
        QCOMPARE(m->data(m->index(row, 1), Qt::DisplayRole).toString(),
                 QStringLiteral("row %1").arg(row + 1));
    }
    // Selecting the last row moves the query to record 99999, whose name is "row 100000".
    grid.selectRow(kRows - 1);
    QCOMPARE(t.q.recNo(), std::size_t{kRows - 1});
    QCOMPARE(t.q.fieldByName("name").asString(), std::string("row 100000"));
    // Only under the 256 KiB budget: fewer than 25000 rows are kept, so the early rows have left
    // the query's window.
    if (window < (std::size_t{1} << 20)) QVERIFY(t.q.keptRows() < kRows / 4);
    // Back at the top, row 0 reads "row 1" again. Selecting row 1 loads "row 2" into the query,
    // and the row count stays whole.
    grid.scrollToTop();
    QCoreApplication::processEvents();
    QCOMPARE(grid.rowAt(0), 0);
    QCOMPARE(m->data(m->index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("row 1"));
    grid.selectRow(1);
    QCOMPARE(t.q.fieldByName("name").asString(), std::string("row 2"));
    QCOMPARE(m->rowCount(), kRows);
}

void TestDataViews::anchorsKeepEdgeDistances_data() {
    // Each row gives the anchor flags, the placement at the 200×100 design size, and the expected
    // geometry once the parent is 240×120.
    QTest::addColumn<unsigned>("anchors");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<QRect>("grownBy40x20");
    // The parent grows by 40×20. All sides: the width becomes 100+40 and the height 50+20. Right
    // bottom keeps its right and bottom distances, so x is 10+40 and y is 20+20. Left right bottom
    // widens by 40 and moves down by 20. With no anchor, the centre moves by half: x 10+20, y
    // 20+10.
    const QRect r(10, 20, 100, 50);
    QTest::newRow("left top") << unsigned(akLeft | akTop) << r << r;
    QTest::newRow("all sides") << unsigned(akLeft | akTop | akRight | akBottom) << r
                               << QRect(10, 20, 140, 70);
    QTest::newRow("right bottom") << unsigned(akRight | akBottom) << r << QRect(50, 40, 100, 50);
    QTest::newRow("left right bottom")
        << unsigned(akLeft | akRight | akBottom) << r << QRect(10, 40, 140, 50);
    QTest::newRow("none keeps the centre") << 0u << r << QRect(30, 30, 100, 50);
}

void TestDataViews::anchorsKeepEdgeDistances() {
    QFETCH(unsigned, anchors);
    QFETCH(QRect, placed);
    QFETCH(QRect, grownBy40x20);
    QWidget parent;
    auto* child = new QWidget(&parent);
    // The set is built with the design size that placements are measured against.
    AnchorSet set(QSize(200, 100));
    set.place(child, placed, anchors);
    QCOMPARE(child->geometry(), placed);
    // Geometry is computed from the design placement, so shrinking back to 200×100 restores it
    // exactly.
    set.apply(QSize(240, 120));
    QCOMPARE(child->geometry(), grownBy40x20);
    set.apply(QSize(200, 100));
    QCOMPARE(child->geometry(), placed);
}

SLOWLENS_UI_TEST_MAIN(TestDataViews)
#include "tst_data_views.moc"
