// Anchored placement (see anchors.h).
#include "ui/anchors.h"

#include <algorithm>

namespace {

// One axis: start and length for a growth of delta, given the two anchors.
std::pair<int, int> along(int start, int length, int delta, bool nearEdge, bool farEdge) {
    // Anchored to both opposite edges, the length takes the whole growth so both margins hold. A
    // shrink past the length clamps it to 0: length 50 with delta -80 gives 0.
    if (nearEdge && farEdge) return {start, std::max(0, length + delta)};
    if (farEdge) return {start + delta, length};
    // Anchored to neither edge, the widget moves by half the growth and stays centred in the
    // slack. Integer division truncates, so delta -5 moves it by -2.
    if (!nearEdge) return {start + delta / 2, length};
    return {start, length};
}

}  // namespace

void AnchorSet::place(QWidget* w, const QRect& rect, unsigned anchors) {
    w->setGeometry(rect);
    items_.push_back({w, rect, anchors});
}

// Each pass starts from the remembered design rect, so repeated resizes never accumulate.
void AnchorSet::apply(QSize client) const {
    const int dx = client.width() - design_.width();
    const int dy = client.height() - design_.height();
    for (const Item& item : items_) {
        if (!item.widget) continue;
        const auto [x, w] = along(item.rect.x(), item.rect.width(), dx, item.anchors & akLeft,
                                  item.anchors & akRight);
        const auto [y, h] = along(item.rect.y(), item.rect.height(), dy, item.anchors & akTop,
                                  item.anchors & akBottom);
        item.widget->setGeometry(x, y, w, h);
    }
}
