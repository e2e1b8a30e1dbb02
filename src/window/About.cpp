#include "window/About.h"

#include "window/Artwork.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QStyle>

namespace {

QFont About_font(bool Bold) {
    // 8 pt sans-serif: 11 pixels of Liberation Sans, or of Arial (its metrics)
    // where there is no Liberation Sans (Windows).
    QFont Font(QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    Font.setPixelSize(11);
    Font.setBold(Bold);
    return Font;
}

vcl::Label* Make_label(QWidget* Parent, const QString& Caption, int Left, int Top) {
    auto* L = new vcl::Label(Parent, Caption);
    L->setFont(About_font(true));
    L->setForegroundRole(QPalette::WindowText); // not the panel's button text
    L->setBackgroundRole(QPalette::Window);
    L->setFontColor(QColor(0, 0, 0));
    L->move(Left, Top);
    L->setAutoSize(true);
    return L;
}

// Keeps its width and breaks its text into lines there, as the two address
// labels do.
vcl::Label* Make_wrapping_label(QWidget* Parent, const QString& Caption, int Left, int Top,
                                int Width) {
    auto* L = Make_label(Parent, Caption, Left, Top);
    L->setAutoSize(false);
    L->setWordWrap(true);
    // The height depends on how many lines the text breaks into, so it is measured once font and
    // word wrap are set. It is not measured again here if the caption changes later.
    L->setGeometry(Left, Top, Width, L->heightForWidth(Width));
    return L;
}

} // namespace

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(QStringLiteral("About"));
    setFont(About_font(false));
    setFixedSize(296, 231);

    Panel1 = new vcl::Panel(this, vcl::Bevel::Lowered, vcl::Bevel::Raised, 1);
    Panel1->setGeometry(8, 8, 281, 177);
    QPalette Palette = Panel1->palette();
    Palette.setColor(QPalette::Button, Qt::white);
    // Child widgets inherit this palette, and the labels name Window as their background role, so
    // that role must be white as well.
    Palette.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(Palette);

    Image1 = new vcl::Image(Panel1);
    Image1->setGeometry(8, 11, 169, 37);
    Image1->setStretch(false);
    Image1->setPicture(About_picture());

    ProductName = Make_label(Panel1, "TavroVada closed loop stepper software", 30, 50);
    Version = Make_label(Panel1, "Version 1.0", 32, 64);
    Label2 = Make_label(Panel1, "For Windows ", 32, 79);
    Label1 = Make_label(Panel1, "Date : Jan 15 / 2016", 32, 94);
    Label3 = Make_label(Panel1, QStringLiteral("\u00A9 2026 The Tavro Zedi developers"), 45, 127);
    a = Make_wrapping_label(Panel1, "tavrozedi.example.org", 72, 142, 123);
    Comments = Make_wrapping_label(Panel1, "tz.example.org/docs", 75, 156, 121);

    OKButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                               QStringLiteral("OK"), this);
    OKButton->setGeometry(111, 194, 77, 27);
    OKButton->setFont(About_font(true));
    QPalette Button_palette = OKButton->palette();
    Button_palette.setColor(QPalette::ButtonText, Qt::black);
    OKButton->setPalette(Button_palette);
    OKButton->setDefault(true);
    OKButton->setFocus(); // the active control when the box opens
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // The centre of the screen, not of the main window.
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->geometry().center() - rect().center());
}
