#pragma once
// The About box: product, version, date and maker. Made once at start-up,
// hidden, and shown modally from the main window's "About" item; OK closes it.
#include "vcl/Controls.h"

#include <QDialog>
#include <QPushButton>

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* Parent = nullptr);

    vcl::Panel* Panel1;
    vcl::Image* Image1;
    vcl::Label* ProductName;
    vcl::Label* Version;
    vcl::Label* Label2;
    vcl::Label* Label1;
    vcl::Label* Label3; // the maker's name and year
    vcl::Label* a;      // the maker's first web address
    vcl::Label* Comments;
    QPushButton* OKButton;
};
