// The port list says what each port is: beside its name where the opened list
// has room, in its tooltip always, the names and the design's box as they
// are. The adapters are stand-ins in a fake sysfs, their nodes ptys.
#include "support/pty.h"
#include "support/relink.h"
#include "support/sysfs.h"
#include "window/talk_com.h"

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <gtest/gtest.h>

namespace {

using support::FakeSysfs;
using support::Pty;

// The columns of image in which something other than the background is drawn.
int inkedColumns(const QImage& image, int from, int to) {
    const QRgb background = image.pixel(image.width() - 1, 0);
    int inked = 0;
    for (int x = from; x < to; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) {
                ++inked;
                break;
            }
    return inked;
}

TEST(PortList, EachPortSaysWhatItIsBesideItsNameAndInItsTooltip) {
    FakeSysfs sys;
    Pty adapter, plain;
    sys.usbTty("ttyUSB0", adapter.slave(), support::withSerial, "FTDI", "FT232R USB UART");
    const std::string byId = sys.byId() + "/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0";
    support::relink(byId, adapter.slave());
    TStartOptions options;
    options.Extra_ports = {QString::fromStdString(adapter.slave()),
                           QString::fromStdString(plain.slave())};
    options.Roots = sys.roots();
    Tmain form(options);
    vcl::ComboBox& list = *form.cbPorts;

    // The design's list: the names, the first chosen, the box at its place and size.
    ASSERT_GE(list.count(), 2);
    EXPECT_EQ(list.itemText(0).toStdString(), adapter.slave());
    EXPECT_EQ(list.itemText(1).toStdString(), plain.slave());
    EXPECT_EQ(form.Selected_port().toStdString(), adapter.slave());
    EXPECT_EQ(list.geometry(), QRect(273, 12, 105, 21));

    const QString tip = list.itemData(0, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("FTDI FT232R USB UART, serial A10K3Z")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("names it: usb:A10K3Z")) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromStdString(byId))) << tip.toStdString();
    EXPECT_EQ(list.itemData(1, Qt::ToolTipRole).toString(), "a pseudo-terminal");
    // The box itself, too narrow for more than the name, tells the port chosen.
    EXPECT_EQ(list.toolTip(), tip);
    list.setItemIndex(1);
    EXPECT_EQ(list.toolTip(), "a pseudo-terminal");

    // The opened list is as wide as a name and its description, not only the box.
    QAbstractItemView* view = list.view();
    const QFontMetrics metrics(view->font());
    EXPECT_GE(view->minimumWidth(), metrics.horizontalAdvance(list.itemText(0)) +
                                        metrics.horizontalAdvance("FTDI FT232R USB UART"));

    // Painted: the description right of the name where the row has room; where
    // it has none, nothing past the name.
    QStyleOptionViewItem option;
    option.font = view->font();
    option.palette = view->palette();
    option.state = QStyle::State_Enabled;
    option.features = QStyleOptionViewItem::HasDisplay;
    const int nameEnd = metrics.horizontalAdvance(list.itemText(0)) + 4;
    for (const int width : {800, nameEnd + 8}) {
        SCOPED_TRACE(width);
        QImage row(width, metrics.height() + 6, QImage::Format_RGB32);
        row.fill(Qt::white);
        QPainter painter(&row);
        option.rect = row.rect();
        option.text = list.itemText(0);
        view->itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
        painter.end();
        EXPECT_GT(inkedColumns(row, 0, nameEnd), 0);
        if (width == 800) {
            EXPECT_GT(inkedColumns(row, nameEnd + 8, width), 40); // the description's letters
        } else {
            EXPECT_EQ(inkedColumns(row, nameEnd + 2, width), 0);
        }
    }
}

} // namespace
