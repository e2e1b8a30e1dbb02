/*
 * Paints the edges of two container widgets by hand, in palette colours, in place of the frames Qt
 * would draw. A panel draws its two bevels from the edge inwards, the inner one on the rectangle
 * the outer one left. A group box draws its frame first and then clears a gap in the top line for
 * the caption.
 */
#include "vcl/Controls.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace vcl {

// ---------------------------------------------------------------- Panel

Panel::Panel(QWidget* parent, Bevel outer, Bevel inner, int bevelWidth)
    : QFrame(parent), outer_(outer), inner_(inner), width_(std::max(0, bevelWidth)) {
    setFrameStyle(QFrame::NoFrame);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

int Panel::bevelWidth() const {
    // Has to match what paintEvent() draws: with width_ 2, two bevels take 4 pixels from each edge
    // and one takes 2.
    return (outer_ != Bevel::None ? width_ : 0) + (inner_ != Bevel::None ? width_ : 0);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect r = rect();
    const auto drawBevel = [&](Bevel bevel) {
        if (bevel == Bevel::None) return;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor topLeft = bevel == Bevel::Raised ? light : dark;
        const QColor bottomRight = bevel == Bevel::Raised ? dark : light;
        for (int i = 0; i < width_ && r.width() > 0 && r.height() > 0; ++i) {
            painter.setPen(topLeft);
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topLeft(), r.bottomLeft());
            painter.setPen(bottomRight);
            // Drawn second, so these lines own the top-right and bottom-left corner pixels.
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomRight());
            r.adjust(1, 1, -1, -1);
        }
    };
    drawBevel(outer_);
    drawBevel(inner_);
}

// ---------------------------------------------------------------- GroupBox

GroupBox::GroupBox(QWidget* parent, const QString& caption, bool flat)
    : QGroupBox(caption, parent) {
    setFlat(flat);
}

void GroupBox::paintEvent(QPaintEvent*) {
    // Drawn here rather than by the style: a flat box is one plain line, a
    // 3-D one an etched frame, and the caption sits on the top line, 8 pixels in.
    QPainter painter(this);
    const QFontMetrics fm(font());
    const int top = fm.height() / 2;
    // With a one-pixel pen drawRect() covers one pixel more than the rectangle's size, hence the
    // -1: a box 100 wide gets its side lines at x 0 and 99.
    const QRect frame = rect().adjusted(0, top, -1, -1);
    if (isFlat()) {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame);
    } else {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        // Drawn after the dark frame, so light wins where the two cross.
        painter.drawRect(frame.adjusted(1, 1, 0, 0));
    }
    const QString caption = title();
    if (caption.isEmpty()) return;
    const QRect textRect(8, 0, fm.horizontalAdvance(caption) + 2, fm.height());
    // Has to follow the frame, whose top line runs behind the caption.
    painter.fillRect(textRect, palette().color(backgroundRole()));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
}

} // namespace vcl
