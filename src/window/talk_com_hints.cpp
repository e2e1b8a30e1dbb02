// Beyond the design: what a port of the list is and what a current code
// means, said beside the control or in its tooltip, so that the design's
// list and captions stay as they are.
#include "window/talk_com.h"

#include "wire/Settings_file.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>

namespace {

// The description of a port, as its item holds it.
constexpr int Description_role = Qt::UserRole + 1;
constexpr int Description_gap = 12; // pixels between a name and its description

// Draws each port's description beside its name, paler, elided where the list
// is too narrow for it (its tooltip holds it whole).
class TPort_item_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        // The base class paints the row first, with its selection background and the port's name,
        // so the description has to be drawn afterwards or it would be covered.
        QStyledItemDelegate::paint(Painter, Option, Index);
        const QString Description = Index.data(Description_role).toString();
        if (Description.isEmpty()) return;
        const QFontMetrics Metrics(Option.font);
        const int Name_width = Metrics.horizontalAdvance(Index.data(Qt::DisplayRole).toString());
        // With a name 80 pixels wide, the description starts 104 pixels from the row's left edge
        // and ends 4 short of the right one: a row of 300 leaves it 192.
        QRect Room = Option.rect.adjusted(Name_width + 2 * Description_gap, 0, -4, 0);
        // Below about four characters an elided text says nothing; this also catches a negative
        // width, when the name alone fills the row.
        if (Room.width() < Metrics.averageCharWidth() * 4) return;
        // The view goes on to paint other rows with this painter, so the changed pen must not
        // outlast this one.
        Painter->save();
        Painter->setPen(Option.palette.color((Option.state & QStyle::State_Selected)
                                                 ? QPalette::HighlightedText
                                                 : QPalette::PlaceholderText));
        Painter->drawText(Room, Qt::AlignVCenter | Qt::AlignLeft,
                          Metrics.elidedText(Description, Qt::ElideRight, Room.width()));
        Painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
        const QString Description = Index.data(Description_role).toString();
        // A row without a description keeps the plain size.
        if (!Description.isEmpty())
            Size.rwidth() +=
                Description_gap +
                QFontMetrics(Option.font).horizontalAdvance(Description + QLatin1Char(' '));
        return Size;
    }
};

QString Current_tip(const QString& Text) {
    bool Ok = false;
    const int Code = Text.toInt(&Ok);
    // The field can hold "error" after a dump that could not be read, or be empty; Ok is then
    // false, and the text is quoted as it stands. The range check must come before the lookup, as
    // codes count from 1 and the table from 0.
    if (!Ok || Code < 1 || Code > int(std::size(Current_code_amps)))
        return QStringLiteral("Current code %1: none of the codes 1 to 7 (2 to 5.5 A)").arg(Text);
    const double Amps = Current_code_amps[Code - 1];
    // The last entry is taken as the largest, so the table has to stay in ascending order. With 2
    // A for a code and 5.5 A at the end, 100 * 2 / 5.5 gives 36 %.
    const double Largest = Current_code_amps[std::size(Current_code_amps) - 1];
    return QStringLiteral("Current code %1: %2 A, %3 % of the largest (%4 A)")
        .arg(Code)
        .arg(Amps)
        .arg(qRound(100.0 * Amps / Largest))
        .arg(Largest);
}

QString Idle_tip(const QString& Text, const QString& Current_text) {
    bool Ok = false;
    const int Code = Text.toInt(&Ok);
    if (!Ok || Code < 1 || Code > int(std::size(Idle_code_percent)))
        return QStringLiteral("Idle current code %1: none of the codes 1 to 3 (25 to 75 %)")
            .arg(Text);
    const int Percent = Idle_code_percent[Code - 1];
    QString Tip =
        QStringLiteral("Idle current code %1: %2 % of the maximum current").arg(Code).arg(Percent);
    // The amperes need a readable current code as well; without one the tip ends at the
    // percentage. 25 % of 2 A reads "0.5 A of 2 A".
    const int Current = Current_text.toInt(&Ok);
    if (Ok && Current >= 1 && Current <= int(std::size(Current_code_amps))) {
        const double Amps = Current_code_amps[Current - 1];
        Tip += QStringLiteral(", %1 A of %2 A").arg(Amps * Percent / 100.0).arg(Amps);
    }
    return Tip;
}

} // namespace

// Summary and tooltip are stored in the items themselves, so a list filled anew needs this call
// again.
void Tmain::Describe_ports() {
    int Widest = 0;
    const QFontMetrics Metrics(cbPorts->view()->font());
    for (int Row = 0; Row < cbPorts->count(); ++Row) {
        const QString Name = cbPorts->itemText(Row);
        const platform::Port_identity Id =
            platform::identify_port(QFile::encodeName(Name).toStdString(), Options_.Roots);
        const QString Summary = QString::fromStdString(platform::port_summary(Id));
        QStringList Tip;
        if (!Summary.isEmpty()) Tip << Summary;
        if (Id.usb.valid() && !Id.usb.serial.empty())
            Tip << QStringLiteral("names it: usb:%1").arg(QString::fromStdString(Id.usb.serial));
        // The list may show a port under one of its links; that one is left out, as the row
        // already names it.
        for (const std::string& Link : Id.links)
            if (QString::fromStdString(Link) != Name) Tip << QString::fromStdString(Link);
        cbPorts->setItemData(Row, Summary, Description_role);
        cbPorts->setItemData(Row, Tip.join(QLatin1Char('\n')), Qt::ToolTipRole);
        Widest = std::max(
            Widest,
            Metrics.horizontalAdvance(Name) +
                (Summary.isEmpty() ? 0 : Description_gap + Metrics.horizontalAdvance(Summary)));
    }
    // Installed on the first call and found again on later ones. A view does not own its delegate,
    // so the view is also made its parent, which deletes it.
    if (!cbPorts->view()->itemDelegate() ||
        !dynamic_cast<TPort_item_delegate*>(cbPorts->view()->itemDelegate()))
        cbPorts->view()->setItemDelegate(new TPort_item_delegate(cbPorts->view()));
    // The list opens wide enough for the descriptions, within the screen; the
    // combo box keeps its design size, and its tooltip names the port chosen.
    const QScreen* Screen = screen() ? screen() : QApplication::primaryScreen();
    const int Room = Screen ? Screen->availableGeometry().width() / 2 : 600;
    // The three gaps cover the two that paint() leaves after the name, of which Widest counts one,
    // plus its right margin: name 80 and summary 150 give 242 + 36 = 278, where painting takes
    // 258.
    cbPorts->view()->setMinimumWidth(std::min(Room, Widest + 3 * Description_gap));
    Show_chosen_port();
}

void Tmain::Show_chosen_port() {
    const int Row = cbPorts->currentIndex();
    // With no port chosen the row is -1, and the tooltip is cleared.
    const QString Tip = Row < 0 ? QString() : cbPorts->itemData(Row, Qt::ToolTipRole).toString();
    if (cbPorts->toolTip() != Tip) cbPorts->setToolTip(Tip);
}

// The current field feeds both tips, so a change in either field calls for this refresh.
void Tmain::Show_current_tips() {
    const QString Current = Current_tip(CU->text());
    const QString Idle = Idle_tip(ID->text(), CU->text());
    for (QWidget* Control : {static_cast<QWidget*>(CU), static_cast<QWidget*>(Cur_select)})
        if (Control->toolTip() != Current) Control->setToolTip(Current);
    for (QWidget* Control : {static_cast<QWidget*>(ID), static_cast<QWidget*>(Idle_sel)})
        if (Control->toolTip() != Idle) Control->setToolTip(Idle);
}
