// Anchored placement: a widget placed at a fixed design geometry keeps its
// distances to the client edges it is anchored to when the window resizes;
// anchored to both opposite edges it stretches.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class AnchorSet {
  public:
    explicit AnchorSet(QSize designClient) : design_(designClient) {}

    // Places w at rect (design coordinates) and remembers its anchors.
    void place(QWidget* w, const QRect& rect, unsigned anchors);
    // Moves every widget for the new client size.
    void apply(QSize client) const;

  private:
    struct Item {
        QPointer<QWidget> widget;
        QRect rect;
        unsigned anchors;
    };
    QSize design_;
    std::vector<Item> items_;
};
