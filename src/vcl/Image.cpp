#include "vcl/Controls.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace vcl {

Image::Image(QWidget* parent) : QWidget(parent) {}

void Image::setPicture(const QImage& picture) {
    picture_ = picture;
    updateOpaque();
    update();
}

void Image::setStretch(bool stretch) {
    if (stretch_ == stretch) return;
    stretch_ = stretch;
    updateOpaque();
    update();
}

void Image::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateOpaque();
}

void Image::updateOpaque() {
    // A picture without transparency that covers the whole control paints
    // every pixel of it: then nothing beneath (the parent, the controls the
    // picture hides) needs painting when the picture changes.
    const bool covers = stretch_ || (picture_.width() >= width() && picture_.height() >= height());
    setAttribute(Qt::WA_OpaquePaintEvent,
                 !picture_.isNull() && !picture_.hasAlphaChannel() && covers);
}

void Image::changed() {
    update();
}

void Image::changed(const QRect& area) {
    // A stretched picture moves every pixel it shows.
    if (stretch_)
        update();
    else
        update(area);
}

void Image::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    if (stretch_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture_);
    } else {
        // 1:1 from the top-left corner: only the part that is repainted.
        const QRect area = event->rect() & picture_.rect();
        if (!area.isEmpty()) painter.drawImage(area.topLeft(), picture_, area);
    }
}

void Image::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        fire(OnClick, this);
}

} // namespace vcl
