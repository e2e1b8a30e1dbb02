// The main window's construction: every control and component with its
// design values (kind, caption, state, place, size, font, colour, look), the
// stacking of the window's own controls, and the binding of every event to
// its handler.
#include "window/talk_com.h"

#include "window/Artwork.h"
#include "window/Monitor_recorder.h"
#include "window/Status_line.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include <algorithm>
#include <initializer_list>

namespace {

// "MS Sans Serif" and Arial do not exist here; Liberation Sans has Arial's
// metrics. Sizes are pixels (8 pt = 11, 10 pt = 13, 18 pt = 24 at 96 dpi), so
// the layout does not change with the screen's dots per inch.
const QString Sans_family = QStringLiteral("Liberation Sans");
constexpr int Px_8pt = 11;
constexpr int Px_10pt = 13;
constexpr int Px_18pt = 24;

const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor Silver(192, 192, 192);
const QColor Grey(128, 128, 128);
const QColor Teal(0, 128, 128);
const QColor Navy(0, 0, 128);
const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);

// Height of the top bar Panel3; Image2 fills what lies below it.
constexpr int Top_bar_height = 29;

QColor Window_text() {
    return QApplication::palette().color(QPalette::WindowText);
}

void Set_font(QWidget* W, int Pixels, bool Bold) {
    QFont Font(Sans_family);
    Font.setPixelSize(Pixels);
    Font.setBold(Bold);
    W->setFont(Font);
}

// The colour of a control's text, for whichever role its kind draws with. A
// disabled control shows its text in grey, which the style's own light grey
// would not be on the silver group boxes.
void Set_text_colour(QWidget* W, const QColor& Colour) {
    QPalette Palette = W->palette();
    for (const auto Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        Palette.setColor(QPalette::Active, Role, Colour);
        Palette.setColor(QPalette::Inactive, Role, Colour);
        Palette.setColor(QPalette::Disabled, Role, Grey);
    }
    W->setPalette(Palette);
}

void Set_background(QWidget* W, const QColor& Colour) {
    QPalette Palette = W->palette();
    Palette.setColor(QPalette::Window, Colour);
    W->setPalette(Palette);
    W->setAutoFillBackground(true);
}

template <class Control> Control* Place(Control* W, int Left, int Top, int Width, int Height) {
    W->setGeometry(Left, Top, Width, Height);
    return W;
}

template <class Control>
Control* Look(Control* W, int Pixels, bool Bold, const QColor& Colour = Window_text()) {
    Set_font(W, Pixels, Bold);
    Set_text_colour(W, Colour);
    return W;
}

// A label sizes itself to its caption and grows to the right; its background
// is its parent's colour.
vcl::Label* Make_label(QWidget* Parent, const QString& Caption, int Left, int Top, int Pixels,
                       bool Bold, const QColor& Colour = Window_text()) {
    auto* L = new vcl::Label(Parent, Caption);
    Set_font(L, Pixels, Bold);
    // Inside a panel a widget would take the panel's button roles; a label
    // draws its caption colour on its parent's colour wherever it lies.
    L->setForegroundRole(QPalette::WindowText);
    L->setBackgroundRole(QPalette::Window);
    L->setFontColor(Colour);
    L->setAutoFillBackground(true);
    L->move(Left, Top);
    L->setAutoSize(true); // fits the size to the font just set
    return L;
}

vcl::GroupBox* Make_group(QWidget* Parent, const QString& Caption, int Left, int Top, int Width,
                          int Height, const QColor& Colour, bool Flat, bool Bold,
                          const QColor& Font_colour) {
    auto* G = Place(new vcl::GroupBox(Parent, Caption, Flat), Left, Top, Width, Height);
    Look(G, Px_8pt, Bold, Font_colour);
    Set_background(G, Colour);
    return G;
}

vcl::Panel* Make_panel(QWidget* Parent, vcl::Bevel Outer, vcl::Bevel Inner) {
    auto* P = new vcl::Panel(Parent, Outer, Inner, 1);
    // The labels inside paint the panel's own colour, the button face.
    Set_background(P, P->palette().color(QPalette::Button));
    return P;
}

// Windowed controls lie above the labels, pictures and speed buttons of the
// same parent; among themselves they keep the order they were made in.
bool Is_windowed(const QWidget* W) {
    return !qobject_cast<const QLabel*>(W) && !qobject_cast<const vcl::Image*>(W) &&
           !qobject_cast<const vcl::SpeedButton*>(W);
}

void Raise_windowed(QWidget* Parent) {
    const auto Children = Parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* W : Children) {
        if (Is_windowed(W)) W->raise();
    }
}

// Watches the window for its first showing (FormShow) and the client area
// for size changes (Panel3 and Image2 follow the window's size).
class Form_watcher : public QObject {
public:
    Form_watcher(Tmain* Form, QWidget* Client) : QObject(Form), Form_(Form), Client_(Client) {
        Form->installEventFilter(this);
        Client->installEventFilter(this);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == Form_ && Event->type() == QEvent::Show && !Shown_) {
            Shown_ = true;
            vcl::fire(vcl::bind(Form_, &Tmain::FormShow), Form_);
        } else if (Watched == Client_ && Event->type() == QEvent::Resize) {
            Follow_size();
        }
        return false;
    }

    void Follow_size() {
        const int Width = Client_->width();
        Form_->Panel3->setGeometry(0, 0, Width, Top_bar_height);
        Form_->Image2->setGeometry(0, Top_bar_height, Width,
                                   std::max(0, Client_->height() - Top_bar_height));
    }

private:
    Tmain* Form_;
    QWidget* Client_;
    bool Shown_ = false;
};

} // namespace

Tmain::Tmain(const TStartOptions& options, QWidget* parent) : vcl::Form(parent), options_(options) {
    CreateControls();
    WireEvents();
    // The creation event: every control exists now.
    vcl::fire(vcl::bind(this, &Tmain::FormCreate), this);
}

Tmain::~Tmain() {
    // Everything the handlers touch still exists here. Hiding first lets a
    // field that holds the focus be left while its handlers can still run;
    // then the port is closed (it may hand over its last events) before any
    // control goes away.
    Clock->setEnabled(false);
    Fast_Tmr->setEnabled(false);
    Com_timer->setEnabled(false);
    // Hiding alone deactivates the window, which is no leaving of a field.
    if (QWidget* Focused = focusWidget()) Focused->clearFocus();
    hide();
    delete ComPort1;
    ComPort1 = nullptr;
}

void Tmain::CreateControls() {
    using vcl::Bevel;

    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tavro Zedi"));
    setWindowIcon(QIcon(QPixmap::fromImage(Icon_picture())));
    Set_font(this, Px_8pt, false);

    auto* Client = new QWidget(this);
    setCentralWidget(Client);
    Set_background(Client, White);

    // ---- the top bar, the background and the logo
    Panel3 = Place(Make_panel(Client, Bevel::Lowered, Bevel::Lowered), 0, 0, 737, Top_bar_height);
    Drive_type = Make_label(Panel3, "Drive_type", 32, 8, Px_8pt, false);

    Image2 = Place(new vcl::Image(Client), 0, Top_bar_height, 737, 670 - Top_bar_height);
    Image2->setPicture(Background_picture());
    Image2->setStretch(true);

    Panel1 = Place(Make_panel(Client, Bevel::Raised, Bevel::Lowered), 15, 35, 203, 63);
    Image1 = Place(new vcl::Image(Panel1), 3, 3, 198, 57);
    Image1->setPicture(Logo_picture());
    Image1->setStretch(true);

    // ---- "Serial Port"
    GroupBox2 = Make_group(Client, "Serial Port", 225, 36, 432, 61, White, true, true, Black);
    Open = Look(Place(new vcl::Button(GroupBox2, "Connect"), 14, 23, 75, 25), Px_8pt, true, Black);
    Cloze =
        Look(Place(new vcl::Button(GroupBox2, "Disconnect"), 97, 23, 75, 25), Px_8pt, true, Black);
    Cloze->setEnabled(false);
    set9600 = Look(Place(new vcl::RadioButton(GroupBox2, "9600 Baud", true), 188, 17, 83, 15),
                   Px_8pt, false, Black);
    cbPorts = Look(Place(new vcl::ComboBox(GroupBox2, "cbPorts", {}), 273, 12, 105, 21), Px_8pt,
                   false, Black);
    Comm_Status = Make_label(GroupBox2, "Not Connected", 286, 36, Px_8pt, false, Black);

    // ---- "Current"
    GroupBox7 = Make_group(Client, "Current", 19, 108, 232, 101, Silver, true, true, Teal);
    Label13 = Make_label(GroupBox7, "Current Max", 10, 28, Px_8pt, true);
    Cur_select = Look(Place(new vcl::ComboBox(GroupBox7, "Amps",
                                              {"2    amps", "2.5 amps", "3    amps", "3.5 amps",
                                               "4    amps", "4.75 amps", "5.5  amps"}),
                            88, 24, 88, 21),
                      Px_8pt, true, Teal);
    CU = Look(Place(new Int_edit(GroupBox7, "4"), 187, 25, 23, 19), Px_8pt, true, Grey);
    CU->setReadOnly(true);
    Label3 = Make_label(GroupBox7, "Idle current", 10, 52, Px_8pt, true);
    Idle_sel =
        Look(Place(new vcl::ComboBox(GroupBox7, "Amps", {"25%", "50%", "75%"}), 88, 48, 87, 21),
             Px_8pt, true, Teal);
    ID = Look(Place(new Int_edit(GroupBox7, "2"), 187, 49, 22, 19), Px_8pt, true, Grey);
    ID->setReadOnly(true);
    Idle_chk =
        Look(Place(new vcl::CheckBox(GroupBox7, "Enable Idle reduction", true), 15, 75, 137, 17),
             Px_8pt, true, Black);

    // ---- "Main tuning Parameters"
    GroupBox5 =
        Make_group(Client, "Main tuning Parameters", 264, 109, 203, 92, Silver, true, true, Teal);
    Label1 = Make_label(GroupBox5, "Threshhold", 11, 22, Px_8pt, true);
    TR_spin =
        Look(Place(new vcl::SpinEdit(GroupBox5, 0, 200, 10), 128, 18, 56, 22), Px_8pt, true, Teal);
    Label2 = Make_label(GroupBox5, "Correction speed", 11, 48, Px_8pt, true);
    LP_spin = Look(Place(new vcl::SpinEdit(GroupBox5, 150, 600, 400), 128, 45, 53, 22), Px_8pt,
                   true, Teal);
    En_closedlp_chk =
        Look(Place(new vcl::CheckBox(GroupBox5, "Closed loop enable", false), 14, 71, 137, 17),
             Px_8pt, true, Black);

    // ---- "Terminal"
    GroupBox4 = Make_group(Client, "Terminal", 488, 117, 169, 164, White, true, true, Black);
    // Enter and the history of the terminal are beyond the design.
    Cmd_out =
        Look(Place(new vcl::CommandEdit(GroupBox4, "v"), 8, 14, 57, 19), Px_8pt, false, Black);
    Button1 = Look(Place(new vcl::Button(GroupBox4, "Send"), 73, 13, 43, 19), Px_8pt, true, Black);
    // Arial 8 pt in the original; Liberation Sans has its metrics.
    Memo1 = Look(Place(new vcl::Memo(GroupBox4, {"Memo1"}), 8, 45, 152, 108), Px_8pt, false, Black);

    // ---- "Step Res"
    GroupBox9 = Make_group(Client, "Step Res", 266, 206, 202, 72, Silver, true, true, Teal);
    set500ppr = Look(Place(new vcl::RadioButton(GroupBox9, "500 / turn", false), 15, 15, 113, 17),
                     Px_8pt, true, Black);
    set500ppr->setEnabled(false);
    set1000ppr = Look(Place(new vcl::RadioButton(GroupBox9, "1000 / turn", true), 15, 32, 113, 18),
                      Px_8pt, true, Black);
    set2000ppr = Look(Place(new vcl::RadioButton(GroupBox9, "2000 / turn", false), 15, 50, 113, 18),
                      Px_8pt, true, Black);

    // ---- "Error Limits"
    GroupBox1 = Make_group(Client, "Error Limits", 18, 214, 231, 72, Silver, true, true, Teal);
    Label8 = Make_label(GroupBox1, "Error limit", 16, 19, Px_8pt, true);
    EL = Look(Place(new Int_edit(GroupBox1, "30"), 160, 16, 48, 19), Px_8pt, true, Teal);
    Label9 = Make_label(GroupBox1, "Time allowed (ms)", 15, 46, Px_8pt, true);
    TL = Look(Place(new Int_edit(GroupBox1, "400"), 160, 43, 48, 19), Px_8pt, true, Teal);

    // ---- "Other"
    GroupBox6 = Make_group(Client, "Other", 264, 286, 204, 94, Silver, true, true, Teal);
    Usejumpers_chk =
        Look(Place(new vcl::CheckBox(GroupBox6, "Use config Jumpers", false), 16, 20, 137, 17),
             Px_8pt, true, Black);
    dev_dir_chk =
        Look(Place(new vcl::CheckBox(GroupBox6, "Rev Direction line", false), 16, 42, 137, 17),
             Px_8pt, true, Black);
    rev_enc_chk =
        Look(Place(new vcl::CheckBox(GroupBox6, "Rev encoder wires", false), 16, 64, 137, 17),
             Px_8pt, true, Black);

    // ---- "Encoder"
    GroupBox8 = Make_group(Client, "Encoder", 18, 294, 231, 72, Silver, true, true, Teal);
    Set_enc1000 =
        Look(Place(new vcl::RadioButton(GroupBox8, "1000 line (4000ppr)", false), 17, 18, 137, 17),
             Px_8pt, true, Black);
    Set_enc500 = Look(
        Place(new vcl::RadioButton(GroupBox8, "500 line   (2000 ppr)", false), 17, 40, 145, 17),
        Px_8pt, true, Black);

    // ---- the counters
    Panel2 = Place(Make_panel(Client, Bevel::Lowered, Bevel::Raised), 16, 404, 450, 34);
    Label28 = Make_label(Panel2, "Step", 16, 1, Px_18pt, false, Black);
    Step_cnt_lab = Make_label(Panel2, "0000", 73, 3, Px_18pt, false, Navy);
    Label29 = Make_label(Panel2, "Enc", 164, 2, Px_18pt, false, Black);
    Encoder_cnt_lab = Make_label(Panel2, " 0000", 213, 2, Px_18pt, false, Green);
    Label30 = Make_label(Panel2, "Error", 317, 1, Px_18pt, false, Black);
    Error_cap = Make_label(Panel2, "0000", 387, 2, Px_18pt, false, Red);

    // ---- "Scope"
    GroupBox3 = Make_group(Client, "Scope", 16, 438, 713, 223, Silver, false, false, Window_text());
    Start_scope = Look(Place(new vcl::Button(GroupBox3, "Start"), 12, 18, 54, 17), Px_8pt, false);
    Start_scope->setEnabled(false);
    Stop = Look(Place(new vcl::Button(GroupBox3, "Stop"), 11, 40, 55, 17), Px_8pt, false);
    Clear = Look(Place(new vcl::Button(GroupBox3, "Clear"), 10, 64, 57, 18), Px_8pt, false);
    ck_Error =
        Look(Place(new vcl::RadioButton(GroupBox3, "Error", true), 6, 98, 65, 17), Px_8pt, false);
    ck_step_enc = Look(Place(new vcl::RadioButton(GroupBox3, "Enc, Step  ", false), 6, 114, 70, 17),
                       Px_8pt, false);
    ck_err_step = Look(Place(new vcl::RadioButton(GroupBox3, "Err + Step", false), 6, 131, 70, 17),
                       Px_8pt, false);
    MS = Make_label(GroupBox3, "MS", 24, 192, Px_8pt, false);
    m3 = Make_label(GroupBox3, "90", 77, 13, Px_8pt, false);
    m2 = Make_label(GroupBox3, "60", 77, 42, Px_8pt, false);
    m1 = Make_label(GroupBox3, "30", 76, 68, Px_8pt, false);
    zero = Make_label(GroupBox3, "00", 77, 96, Px_8pt, false);
    n1 = Make_label(GroupBox3, "-30", 74, 124, Px_8pt, false);
    n2 = Make_label(GroupBox3, "-60", 75, 153, Px_8pt, false);
    n3 = Make_label(GroupBox3, "-90", 75, 183, Px_8pt, false);
    scope = Place(new vcl::Image(GroupBox3), 97, 14, 580, 180);
    scope->setStretch(false);
    Horz_track = Place(new vcl::TrackBar(GroupBox3, Qt::Horizontal, 1, 11, 6), 160, 196, 150, 20);
    Horz_track->setTickPosition(QSlider::TicksAbove);
    Horz_track->setTickInterval(1);
    Vert_track = Place(new vcl::TrackBar(GroupBox3, Qt::Vertical, 1, 4, 3), 682, 19, 22, 78);
    Vert_track->setTickPosition(QSlider::TicksLeft);
    Vert_track->setTickInterval(1);

    // ---- placed directly on the window
    Read_but =
        Look(Place(new vcl::Button(Client, "Read Drive"), 488, 287, 89, 20), Px_8pt, true, Blue);
    Update_drive =
        Look(Place(new vcl::Button(Client, "Update Drive"), 590, 286, 91, 21), Px_8pt, true, Green);
    Enable_drive =
        Look(Place(new vcl::Button(Client, "Reset Drive"), 488, 319, 89, 21), Px_8pt, true, Black);
    Burn_but =
        Look(Place(new vcl::Button(Client, "Burn to Drive"), 592, 319, 89, 20), Px_8pt, true, Red);
    Disable = Look(Place(new vcl::Button(Client, "Disable Drive"), 488, 351, 89, 21), Px_8pt, true,
                   Black);
    Enable =
        Look(Place(new vcl::Button(Client, "Enable Drive"), 591, 351, 89, 21), Px_8pt, true, Black);
    for (vcl::Button* B : {Read_but, Update_drive, Enable_drive, Burn_but, Disable, Enable})
        B->setEnabled(false);
    error_now = Make_label(Client, "error", 488, 384, Px_8pt, false);
    Volt_lab = Make_label(Client, "Volt_lab", 536, 384, Px_8pt, false);
    Fwd_but = Look(Place(new vcl::SpeedButton(Client, "Fwd"), 512, 408, 41, 22), Px_8pt, false);
    Rev_but = Look(Place(new vcl::SpeedButton(Client, "Rev"), 568, 408, 41, 22), Px_8pt, false);
    // Lies over the lower left of "Scope" (at (16, 168) in its terms) but
    // belongs to the window.
    Timer_spd = Look(Place(new vcl::SpinEdit(Client, 30, 80, 50), 32, 606, 41, 22), Px_8pt, false);
    Version_lab = Make_label(Client, "Version ??", 232, 265, Px_10pt, true);
    debug = Make_label(Client, "debug", 256, 241, Px_8pt, false);
    Stopcap = Make_label(Client, "Stopcap", 744, 370, Px_8pt, false);
    Tenths_lab = Make_label(Client, "Tenths_lab", 744, 400, Px_8pt, false);
    Error_lab = Make_label(Client, "Error_lab", 744, 416, Px_8pt, false);
    Label33 = Make_label(Client, "0", 749, 310, Px_8pt, false);

    // ---- stacking, bottom to top. The opaque background hides the five
    // labels beneath it whatever they hold; Label33 lies right of the design
    // width and shows once FormCreate has widened the window.
    for (QWidget* W :
         std::initializer_list<QWidget*>{Tenths_lab, Version_lab, debug, Stopcap, Error_lab, Image2,
                                         Label33, Volt_lab, error_now, Fwd_but, Rev_but})
        W->raise();
    Raise_windowed(Client); // Timer_spd, made after GroupBox3, lies above it
    for (QWidget* Group : std::initializer_list<QWidget*>{
             Panel3, Panel1, GroupBox2, GroupBox7, GroupBox5, GroupBox4, GroupBox9, GroupBox1,
             GroupBox6, GroupBox8, Panel2, GroupBox3})
        Raise_windowed(Group);

    // ---- components without a place
    ComPort1 = new TComPort(this);
    ComPort1->SetHandlerBoundary(vcl::guarded);
    ComPort1->SetPort("COM1");
    ComPort1->SetBaud(38400);
    ComPort1->SetDataBits(8);
    ComPort1->SetParity(ptNONE);
    ComPort1->SetStopBits(sbONE);
    ComPort1->SetWinQSizeIn(8192);
    ComPort1->SetWinQSizeOut(8192);
    ComPort1->SetReceiveMode(rmTERM);
    ComPort1->SetTerminator("#13");

    Com_timer = new vcl::Timer(this, 50, false);
    Clock = new vcl::Timer(this, 100, true);
    Fast_Tmr = new vcl::Timer(this, 5, true);
    Fast_Tmr->setCounted(true); // see Fast_TmrTimer

    MainMenu1 = new QMenuBar(this);
    QMenu* File_menu = MainMenu1->addMenu(QStringLiteral("File  "));
    File1 = new vcl::MenuItem(File_menu->menuAction());
    ShowFileBuffer1 = new vcl::MenuItem(File_menu->addAction(QStringLiteral("Show File Buffer")));
    Loadsettings1 = new vcl::MenuItem(File_menu->addAction(QStringLiteral("Load settings")));
    Savesettings1 = new vcl::MenuItem(File_menu->addAction(QStringLiteral("Save settings")));
    // Beyond the design: after its three items and a separator.
    File_menu->addSeparator();
    Recordmonitor1 =
        new vcl::MenuItem(File_menu->addAction(QStringLiteral("Record monitor to file...")));
    Recordmonitor1->action()->setCheckable(true);
    Savescopepicture1 =
        new vcl::MenuItem(File_menu->addAction(QStringLiteral("Save scope picture...")));
    Reconnect_auto = File_menu->addAction(QStringLiteral("Reconnect automatically"));
    Reconnect_auto->setObjectName(QStringLiteral("Reconnect_auto"));
    Reconnect_auto->setCheckable(true);
    Reconnect_auto->setChecked(true);
    About1 = new vcl::MenuItem(MainMenu1->addAction(QStringLiteral("About")));
    setMenuBar(MainMenu1);

    // Beyond the design: the status line, below the client area.
    Status_line = new TStatus_line(this);
    setStatusBar(Status_line);

    // Design names as object names, so that tools and tests find controls by name.
#define TZ_NAMED(Control)                                                                          \
    { Control, #Control }
    const std::pair<QObject*, const char*> Names[] = {
        TZ_NAMED(Panel3),
        TZ_NAMED(Drive_type),
        TZ_NAMED(Image2),
        TZ_NAMED(Panel1),
        TZ_NAMED(Image1),
        TZ_NAMED(GroupBox2),
        TZ_NAMED(Open),
        TZ_NAMED(Cloze),
        TZ_NAMED(set9600),
        TZ_NAMED(cbPorts),
        TZ_NAMED(Comm_Status),
        TZ_NAMED(GroupBox7),
        TZ_NAMED(Label13),
        TZ_NAMED(Cur_select),
        TZ_NAMED(CU),
        TZ_NAMED(Label3),
        TZ_NAMED(Idle_sel),
        TZ_NAMED(ID),
        TZ_NAMED(Idle_chk),
        TZ_NAMED(GroupBox5),
        TZ_NAMED(Label1),
        TZ_NAMED(TR_spin),
        TZ_NAMED(Label2),
        TZ_NAMED(LP_spin),
        TZ_NAMED(En_closedlp_chk),
        TZ_NAMED(GroupBox4),
        TZ_NAMED(Cmd_out),
        TZ_NAMED(Button1),
        TZ_NAMED(Memo1),
        TZ_NAMED(GroupBox9),
        TZ_NAMED(set500ppr),
        TZ_NAMED(set1000ppr),
        TZ_NAMED(set2000ppr),
        TZ_NAMED(GroupBox1),
        TZ_NAMED(Label8),
        TZ_NAMED(EL),
        TZ_NAMED(Label9),
        TZ_NAMED(TL),
        TZ_NAMED(GroupBox6),
        TZ_NAMED(Usejumpers_chk),
        TZ_NAMED(dev_dir_chk),
        TZ_NAMED(rev_enc_chk),
        TZ_NAMED(GroupBox8),
        TZ_NAMED(Set_enc1000),
        TZ_NAMED(Set_enc500),
        TZ_NAMED(Panel2),
        TZ_NAMED(Label28),
        TZ_NAMED(Step_cnt_lab),
        TZ_NAMED(Label29),
        TZ_NAMED(Encoder_cnt_lab),
        TZ_NAMED(Label30),
        TZ_NAMED(Error_cap),
        TZ_NAMED(GroupBox3),
        TZ_NAMED(Start_scope),
        TZ_NAMED(Stop),
        TZ_NAMED(Clear),
        TZ_NAMED(ck_Error),
        TZ_NAMED(ck_step_enc),
        TZ_NAMED(ck_err_step),
        TZ_NAMED(MS),
        TZ_NAMED(m3),
        TZ_NAMED(m2),
        TZ_NAMED(m1),
        TZ_NAMED(zero),
        TZ_NAMED(n1),
        TZ_NAMED(n2),
        TZ_NAMED(n3),
        TZ_NAMED(scope),
        TZ_NAMED(Horz_track),
        TZ_NAMED(Vert_track),
        TZ_NAMED(Read_but),
        TZ_NAMED(Update_drive),
        TZ_NAMED(Enable_drive),
        TZ_NAMED(Burn_but),
        TZ_NAMED(Disable),
        TZ_NAMED(Enable),
        TZ_NAMED(error_now),
        TZ_NAMED(Volt_lab),
        TZ_NAMED(Fwd_but),
        TZ_NAMED(Rev_but),
        TZ_NAMED(Timer_spd),
        TZ_NAMED(Version_lab),
        TZ_NAMED(debug),
        TZ_NAMED(Stopcap),
        TZ_NAMED(Tenths_lab),
        TZ_NAMED(Error_lab),
        TZ_NAMED(Label33),
        TZ_NAMED(ComPort1),
        TZ_NAMED(Com_timer),
        TZ_NAMED(Clock),
        TZ_NAMED(Fast_Tmr),
        TZ_NAMED(MainMenu1),
        TZ_NAMED(File1),
        TZ_NAMED(ShowFileBuffer1),
        TZ_NAMED(Loadsettings1),
        TZ_NAMED(Savesettings1),
        TZ_NAMED(About1),
        TZ_NAMED(Recordmonitor1),
        TZ_NAMED(Savescopepicture1),
    };
#undef TZ_NAMED
    for (const auto& [Control, Name] : Names)
        Control->setObjectName(QLatin1String(Name));
    Client->setObjectName(QStringLiteral("Client"));

    // ---- the window: its place, and a client area of 737 x 670 between the
    // menu bar and the status line
    new Form_watcher(this, Client);
    move(392, 100);
    resize(737, 670 + MainMenu1->sizeHint().height() + Status_line->height());
}

void Tmain::WireEvents() {
    using vcl::bind;

    Open->OnClick = bind(this, &Tmain::OpenClick);
    Cloze->OnClick = bind(this, &Tmain::ClozeClick);
    Comm_Status->OnClick = bind(this, &Tmain::Comm_StatusClick);
    ComPort1->SetReceiveCallBack(
        [this](const std::string& Data) { ComPort1ReceiveCallBack(Data); });
    ComPort1->SetOnError(bind(this, &Tmain::ComPort1Error));
    Clock->OnTimer = bind(this, &Tmain::ClockTimer);

    set9600->OnClick = bind(this, &Tmain::set9600Click);
    Com_timer->OnTimer = bind(this, &Tmain::Com_timerTimer);
    Start_scope->OnClick = bind(this, &Tmain::Start_scopeClick);
    Stop->OnClick = bind(this, &Tmain::StopClick);
    Timer_spd->OnChange = bind(this, &Tmain::Timer_spdChange);

    Read_but->OnClick = bind(this, &Tmain::Read_ParamsClick);
    Update_drive->OnClick = bind(this, &Tmain::Update_driveClick);
    TR_spin->OnChange = bind(this, &Tmain::TR_spinChange);
    LP_spin->OnChange = bind(this, &Tmain::LP_spinChange);
    EL->OnChange = bind(this, &Tmain::ELChange);
    TL->OnChange = bind(this, &Tmain::TLChange);
    CU->OnChange = bind(this, &Tmain::CUChange);
    ID->OnChange = bind(this, &Tmain::CUChange);
    Cur_select->OnChange = bind(this, &Tmain::Cur_selectChange);
    Idle_sel->OnClick = bind(this, &Tmain::Idle_selClick);
    set500ppr->OnClick = bind(this, &Tmain::set500pprClick);
    set1000ppr->OnClick = bind(this, &Tmain::set1000pprClick);
    set2000ppr->OnClick = bind(this, &Tmain::set2000pprClick);
    Set_enc1000->OnClick = bind(this, &Tmain::Set_enc1000Click);
    Set_enc500->OnClick = bind(this, &Tmain::Set_enc500Click);
    Usejumpers_chk->OnClick = bind(this, &Tmain::Usejumpers_chkClick);
    dev_dir_chk->OnClick = bind(this, &Tmain::dev_dir_chkClick);
    rev_enc_chk->OnClick = bind(this, &Tmain::rev_enc_chkClick);

    Enable_drive->OnClick = bind(this, &Tmain::Enable_driveClick);
    Disable->OnClick = bind(this, &Tmain::DisableClick);
    Enable->OnClick = bind(this, &Tmain::EnableClick);
    Burn_but->OnClick = bind(this, &Tmain::Burn_butClick);
    Fwd_but->OnClick = bind(this, &Tmain::Fwd_butClick);
    Rev_but->OnClick = bind(this, &Tmain::Rev_butClick);
    Button1->OnClick = bind(this, &Tmain::Button1Click);
    Cmd_out->OnReturn = bind(this, &Tmain::Cmd_outReturn);

    Clear->OnClick = bind(this, &Tmain::ClearClick);
    ck_Error->OnClick = bind(this, &Tmain::ck_ErrorClick);
    ck_step_enc->OnClick = bind(this, &Tmain::ck_step_encClick);
    ck_err_step->OnClick = bind(this, &Tmain::ck_err_stepClick);
    Horz_track->OnChange = bind(this, &Tmain::Horz_trackChange);
    Vert_track->OnChange = bind(this, &Tmain::Vert_trackChange);
    Fast_Tmr->OnTimer = bind(this, &Tmain::Fast_TmrTimer);

    Image1->OnClick = bind(this, &Tmain::Image1Click);
    ShowFileBuffer1->OnClick = bind(this, &Tmain::ShowFileBuffer1Click);
    Loadsettings1->OnClick = bind(this, &Tmain::Loadsettings1Click);
    Savesettings1->OnClick = bind(this, &Tmain::Savesettings1Click);
    About1->OnClick = bind(this, &Tmain::About1Click);
    Recordmonitor1->OnClick = bind(this, &Tmain::Recordmonitor1Click);
    Savescopepicture1->OnClick = bind(this, &Tmain::Savescopepicture1Click);

    Wire_reconnect();
    OnCloseQuery = [this](QObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
}
