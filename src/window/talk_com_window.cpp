// The window's own handlers: showing, the menu and the About box.
#include "window/talk_com.h"

#include "window/About.h"

void Tmain::FormShow(QObject* /*Sender*/) {
    // The logo fills its panel inside the two bevels.
    const int Bevel = Panel1->bevelWidth();
    Image1->setGeometry(Bevel, Bevel, Panel1->width() - 2 * Bevel, Panel1->height() - 2 * Bevel);
    Fast_TmrTimer(Fast_Tmr); // ticks before the first showing add nothing
    Talk_state.Sweep_step = Horz_track->position();
}

void Tmain::ShowFileBuffer1Click(QObject* /*Sender*/) {
    // The tick is set once and never taken away; nothing reads it.
    if (!ShowFileBuffer1->checked()) ShowFileBuffer1->setChecked(true);
}

void Tmain::About1Click(QObject* /*Sender*/) {
    // The program makes the box at start-up; a window made without it (a
    // test, a tool) still gets one when the operator asks.
    if (!AboutBox) AboutBox = new TAboutBox(this);
    AboutBox->exec(); // how it was closed does not matter
}

void Tmain::Quit1Click(QObject* /*Sender*/) {
    // As the window's close button: the question on quitting, then the end.
    close();
}

// "Load settings" and "Save settings" are in talk_com_settings.cpp.

void Tmain::Comm_StatusClick(QObject* /*Sender*/) {}

void Tmain::Image1Click(QObject* /*Sender*/) {}
