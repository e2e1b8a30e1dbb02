// What keeps a first use free of traps, beyond the design: Enter in the
// terminal, and the question before quitting with parameter values the drive
// has not stored.
#include "window/talk_com.h"

#include <QMessageBox>
#include <QPushButton>

void Tmain::Cmd_outReturn(QObject* /*Sender*/) {
    // Exactly what the operator's click on "Send" does.
    Button1->click();
}

void Tmain::Note_values_written() {
    // Called right after a set or flags command was handed to the port: a
    // closed port took nothing, and the drive holds nothing new.
    if (ComPort1->Active()) Values_unstored = true;
}

void Tmain::Note_values_stored() {
    // Right after the store command was handed to the port.
    if (ComPort1->Active()) Values_unstored = false;
}

void Tmain::FormCloseQuery(QObject* /*Sender*/, bool& CanClose) {
    // Ended from outside (a logout, a hang-up): nobody is there to answer.
    if (!Values_unstored || Quitting_on_signal) return;
    // One question per close: a second close while it is open (a quit
    // request from elsewhere) waits for this answer.
    if (Asking_to_quit) {
        CanClose = false;
        return;
    }
    Asking_to_quit = true;
    QMessageBox Box(
        QMessageBox::Warning, windowTitle(),
        QStringLiteral("The drive holds parameter values that are not stored. Quit anyway?"),
        QMessageBox::NoButton, this);
    Box.setObjectName(QStringLiteral("Quit_question"));
    QPushButton* Quit = Box.addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    QPushButton* Back = Box.addButton(QStringLiteral("Go back"), QMessageBox::RejectRole);
    // Enter and Escape keep the window: losing the values takes a choice.
    Box.setDefaultButton(Back);
    Box.setEscapeButton(Back);
    Box.exec();
    Asking_to_quit = false;
    CanClose = Box.clickedButton() == Quit;
}
