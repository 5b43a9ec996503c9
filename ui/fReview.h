// The review form "审核": the state (one of the six of analysis/reviews.h),
// a note, the reviewer and a ticket, which the main window's item "审核…"
// writes for every selected row of its result; and the ids of those rows.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>
#include <vector>

#include "analysis/reviews.h"
#include "ui/guarded_events.h"

class DataGrid;

class TfrmReview : public GuardedEvents<QDialog> {
    Q_OBJECT
  public:
    // reviewer: the name the form proposes; rows: how many rows the review
    // is for (the form says so).
    TfrmReview(const QString& reviewer, int rows, QWidget* parent = nullptr);

    QComboBox* cbState;  // the states in reviewStates() order
    QPlainTextEdit* memNote;
    QLineEdit* edReviewer;
    QLineEdit* edTicket;
    QLabel* lblRows;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // Fills the fields from an earlier review (the reviewer stays).
    void showReview(const store::Review& review);
    // Selects a state in the combo.
    void setState(store::ReviewState state);
    // What the fields say; the time is left to the caller (0).  Blanks
    // around the reviewer and the ticket are dropped.
    store::ReviewInput input() const;
};

// The group ids of the grid's selected rows (of its current row when none is
// selected), in row order, each once: the values of the result's field "id".
// Rows whose id is empty or not a whole number are left out; a result without
// the field gives none.
std::vector<std::int64_t> selectedGroupIds(const DataGrid& grid);
