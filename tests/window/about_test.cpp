// The About box: its layout, its texts, and OK closing it.
#include "window/About.h"

#include "vcl/Application.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs Action once the box is the active modal window (it is then inside exec()).
void whenModal(QDialog* box, std::function<void()> action) {
    auto* poll = new QTimer(box);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, box, [box, poll, action] {
        if (QApplication::activeModalWidget() != box) return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

} // namespace

TEST(AboutBox, LayoutAndTexts) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.size(), QSize(296, 231));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Panel1->geometry(), QRect(8, 8, 281, 177));
    EXPECT_EQ(box.Image1->geometry(), QRect(8, 11, 169, 37));
    EXPECT_EQ(box.Image1->picture().size(), QSize(160, 30));
    EXPECT_EQ(box.OKButton->geometry(), QRect(111, 194, 77, 27));
    EXPECT_EQ(box.OKButton->text(), "OK");
    EXPECT_FALSE(box.OKButton->icon().isNull());
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_EQ(box.focusWidget(), box.OKButton); // the active control when it opens
    // At the centre of the screen.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE((box.geometry().center() - screenCentre).manhattanLength(), 2);

    struct Row {
        vcl::Label* label;
        QPoint place;
        QString caption;
    };
    const Row rows[] = {
        {box.ProductName, {30, 50}, "TavroVada closed loop stepper software"},
        {box.Version, {32, 64}, "Version 1.0"},
        {box.Label2, {32, 79}, "For Windows "},
        {box.Label1, {32, 94}, "Date : Jan 15 / 2016"},
        {box.Label3, {45, 127}, QString::fromUtf8("\u00A9 2026 The Tavro Zedi developers")},
        {box.a, {72, 142}, "tavrozedi.example.org"},
        {box.Comments, {75, 156}, "tz.example.org/docs"},
    };
    const QRect inside = box.Panel1->rect().adjusted(2, 2, -2, -2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption.toStdString());
        EXPECT_EQ(row.label->parentWidget(), box.Panel1);
        EXPECT_EQ(row.label->pos(), row.place);
        EXPECT_EQ(row.label->caption(), row.caption);
        EXPECT_TRUE(row.label->font().bold());
        EXPECT_EQ(row.label->font().pixelSize(), 11);
        // Every caption shows whole on one line, inside the panel's bevels.
        const QFontMetrics metrics(row.label->font());
        EXPECT_LE(metrics.horizontalAdvance(row.caption.trimmed()), row.label->width());
        EXPECT_LE(row.label->height(), 13 + 2);
        EXPECT_TRUE(inside.contains(row.label->geometry())) << row.label->geometry().x();
    }
    // The two addresses keep their design widths.
    EXPECT_EQ(box.a->width(), 123);
    EXPECT_EQ(box.Comments->width(), 121);
}

TEST(AboutBox, OkClosesTheModalBoxWithTimersRunningBehindIt) {
    TAboutBox box;
    int ticks = 0;
    QTimer behind;
    QObject::connect(&behind, &QTimer::timeout, [&] { ++ticks; });
    behind.start(5);

    const QDeadlineTimer deadline(10000);
    whenModal(&box, [&] {
        // Let the timer behind the box tick a few times before OK.
        auto* wait = new QTimer(&box);
        QObject::connect(wait, &QTimer::timeout, &box, [&, wait] {
            if (ticks < 3 && !deadline.hasExpired()) return;
            wait->stop();
            box.OKButton->click();
        });
        ticks = 0;
        wait->start(5);
    });
    const int result = box.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_GE(ticks, 3);
    EXPECT_FALSE(box.isVisible());

    // Shown again: the same box, and OK closes it again.
    whenModal(&box, [&] { box.OKButton->click(); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}
