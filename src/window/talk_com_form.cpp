// The main window's construction: every control and component with its
// design values (kind, caption, state, place, size, font, colour, look), the
// stacking of the window's own controls, and the binding of every event to
// its handler.
//
// Each control is made by the maker of its kind, given the member that holds
// it as TZ_MEMBER(Name): the maker sets the member and gives the control its
// design name as object name, so the name is written once here. Controls are
// made in the design's order, which is also their tab order and the order the
// stacking starts from.
#include "window/talk_com.h"

#include "window/Artwork.h"
#include "window/Monitor_recorder.h"
#include "window/Status_line.h"
#include "wire/Procedures.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <type_traits>

namespace {

// "MS Sans Serif" and Arial do not exist on Linux; Liberation Sans has Arial's
// metrics. Windows has Arial and seldom Liberation Sans: Arial there, in the
// same places. Sizes are pixels (8 pt = 11, 10 pt = 13, 18 pt = 24 at 96 dpi),
// so the layout does not change with the screen's dots per inch.
const QString Sans_family = QStringLiteral("Liberation Sans");
const QString Sans_fallback = QStringLiteral("Arial");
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

// The font and text colour of a control's caption or text. No colour: the
// palette's window text.
struct Look {
    int Pixels;
    bool Bold;
    QColor Colour = {};
};

const Look Plain{Px_8pt, false};
const Look Plain_black{Px_8pt, false, Black};
const Look Bold{Px_8pt, true};
const Look Bold_black{Px_8pt, true, Black};
const Look Bold_teal{Px_8pt, true, Teal};
const Look Bold_grey{Px_8pt, true, Grey};

// Start states and kinds, as the makers take them.
enum Starts { Enabled, Disabled };
constexpr bool Ticked = true;    // check box ticked, radio button selected
constexpr bool Unticked = false; // neither
constexpr bool Read_only = true; // an integer field only the logic writes
constexpr bool Running = true;   // a timer
constexpr bool Stopped = false;
constexpr bool Stretched = true; // a picture stretched to its control, not 1:1
constexpr bool Flat = true;      // a group box framed by one plain line
constexpr bool Etched = false;   // or by an etched one

QColor Window_text() {
    return QApplication::palette().color(QPalette::WindowText);
}

QColor Colour_of(const Look& L) {
    return L.Colour.isValid() ? L.Colour : Window_text();
}

void Set_font(QWidget* W, int Pixels, bool Is_bold) {
    QFont Font(QStringList{Sans_family, Sans_fallback});
    Font.setPixelSize(Pixels);
    Font.setBold(Is_bold);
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

// The member a control goes into, and the design name it is known by.
template <class Control> struct Slot {
    Control*& Member;
    const char* Name;
};

// TZ_MEMBER(Open) is the member Open with the name "Open".
#define TZ_MEMBER(Member)                                                                          \
    Slot<std::remove_pointer_t<decltype(Member)>> {                                                \
        Member, #Member                                                                            \
    }

// Every maker ends here: tools and tests find a control by its design name.
template <class Control> Control* Name(Slot<Control> S, Control* Made) {
    Made->setObjectName(QLatin1String(S.Name));
    S.Member = Made;
    return Made;
}

// What most makers share: the place, the look of the caption or text, the
// start state and the name.
template <class Control>
Control* Make_control(Slot<Control> S, Control* Made, const QRect& Place, const Look& L,
                      Starts State) {
    Made->setGeometry(Place);
    Set_font(Made, L.Pixels, L.Bold);
    Set_text_colour(Made, Colour_of(L));
    if (State == Disabled) Made->setEnabled(false);
    return Name(S, Made);
}

// A label sizes itself to its caption and grows to the right; its background
// is its parent's colour.
vcl::Label* Make_label(Slot<vcl::Label> S, QWidget* Parent, const char* Caption, QPoint At,
                       const Look& L) {
    auto* Made = new vcl::Label(Parent, Caption);
    Set_font(Made, L.Pixels, L.Bold);
    // Inside a panel a widget would take the panel's button roles; a label
    // draws its caption colour on its parent's colour wherever it lies.
    Made->setForegroundRole(QPalette::WindowText);
    Made->setBackgroundRole(QPalette::Window);
    Made->setFontColor(Colour_of(L));
    Made->setAutoFillBackground(true);
    Made->move(At);
    Made->setAutoSize(true); // fits the size to the font just set
    return Name(S, Made);
}

vcl::GroupBox* Make_group(Slot<vcl::GroupBox> S, QWidget* Parent, const char* Caption,
                          const QRect& Place, const QColor& Ground, bool Is_flat, const Look& L) {
    auto* Made = Make_control(S, new vcl::GroupBox(Parent, Caption, Is_flat), Place, L, Enabled);
    Set_background(Made, Ground);
    return Made;
}

// The tuning groups: silver, framed by one line, the caption bold in teal.
vcl::GroupBox* Make_tuning_group(Slot<vcl::GroupBox> S, QWidget* Parent, const char* Caption,
                                 const QRect& Place) {
    return Make_group(S, Parent, Caption, Place, Silver, Flat, Bold_teal);
}

vcl::Panel* Make_panel(Slot<vcl::Panel> S, QWidget* Parent, vcl::Bevel Outer, vcl::Bevel Inner,
                       const QRect& Place) {
    auto* Made = new vcl::Panel(Parent, Outer, Inner, 1);
    // The labels inside paint the panel's own colour, the button face.
    Set_background(Made, Made->palette().color(QPalette::Button));
    Made->setGeometry(Place);
    return Name(S, Made);
}

vcl::Image* Make_image(Slot<vcl::Image> S, QWidget* Parent, const QRect& Place, bool Stretch) {
    auto* Made = new vcl::Image(Parent);
    Made->setGeometry(Place);
    Made->setStretch(Stretch);
    return Name(S, Made);
}

vcl::Button* Make_button(Slot<vcl::Button> S, QWidget* Parent, const char* Caption,
                         const QRect& Place, const Look& L, Starts State = Enabled) {
    return Make_control(S, new vcl::Button(Parent, Caption), Place, L, State);
}

vcl::SpeedButton* Make_speed_button(Slot<vcl::SpeedButton> S, QWidget* Parent, const char* Caption,
                                    const QRect& Place, const Look& L) {
    return Make_control(S, new vcl::SpeedButton(Parent, Caption), Place, L, Enabled);
}

vcl::RadioButton* Make_radio(Slot<vcl::RadioButton> S, QWidget* Parent, const char* Caption,
                             bool Selected, const QRect& Place, const Look& L,
                             Starts State = Enabled) {
    return Make_control(S, new vcl::RadioButton(Parent, Caption, Selected), Place, L, State);
}

vcl::CheckBox* Make_check(Slot<vcl::CheckBox> S, QWidget* Parent, const char* Caption, bool Checked,
                          const QRect& Place, const Look& L) {
    return Make_control(S, new vcl::CheckBox(Parent, Caption, Checked), Place, L, Enabled);
}

vcl::ComboBox* Make_combo(Slot<vcl::ComboBox> S, QWidget* Parent, const char* Text,
                          const QStringList& Items, const QRect& Place, const Look& L) {
    return Make_control(S, new vcl::ComboBox(Parent, Text, Items), Place, L, Enabled);
}

vcl::SpinEdit* Make_spin(Slot<vcl::SpinEdit> S, QWidget* Parent, int Min, int Max, int Value,
                         const QRect& Place, const Look& L) {
    return Make_control(S, new vcl::SpinEdit(Parent, Min, Max, Value), Place, L, Enabled);
}

Int_edit* Make_int_edit(Slot<Int_edit> S, QWidget* Parent, const char* Text, const QRect& Place,
                        const Look& L, bool Is_read_only = false) {
    auto* Made = Make_control(S, new Int_edit(Parent, Text), Place, L, Enabled);
    if (Is_read_only) Made->setReadOnly(true);
    return Made;
}

vcl::CommandEdit* Make_command_edit(Slot<vcl::CommandEdit> S, QWidget* Parent, const char* Text,
                                    const QRect& Place, const Look& L) {
    return Make_control(S, new vcl::CommandEdit(Parent, Text), Place, L, Enabled);
}

vcl::Memo* Make_memo(Slot<vcl::Memo> S, QWidget* Parent, const QStringList& Lines,
                     const QRect& Place, const Look& L) {
    return Make_control(S, new vcl::Memo(Parent, Lines), Place, L, Enabled);
}

// A track bar with a tick at every position.
vcl::TrackBar* Make_track(Slot<vcl::TrackBar> S, QWidget* Parent, Qt::Orientation Orientation,
                          int Min, int Max, int Position, QSlider::TickPosition Ticks,
                          const QRect& Place) {
    auto* Made = new vcl::TrackBar(Parent, Orientation, Min, Max, Position);
    Made->setGeometry(Place);
    Made->setTickPosition(Ticks);
    Made->setTickInterval(1);
    return Name(S, Made);
}

vcl::Timer* Make_timer(Slot<vcl::Timer> S, QObject* Owner, int Interval_ms, bool Is_running) {
    return Name(S, new vcl::Timer(Owner, Interval_ms, Is_running));
}

vcl::MenuItem* Make_menu_item(Slot<vcl::MenuItem> S, QAction* Action) {
    return Name(S, new vcl::MenuItem(Action));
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

Tmain::Tmain(const TStartOptions& Options, QWidget* Parent) : vcl::Form(Parent), Options_(Options) {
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
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tavro Zedi"));
    setWindowIcon(QIcon(QPixmap::fromImage(Icon_picture())));
    Set_font(this, Px_8pt, false);

    auto* Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(Client);
    Set_background(Client, White);

    Create_top_bar(Client);
    Create_serial_port(Client);
    Create_current(Client);
    Create_tuning(Client);
    Create_terminal(Client);
    Create_step_res(Client);
    Create_error_limits(Client);
    Create_other(Client);
    Create_encoder(Client);
    Create_counters(Client);
    Create_scope(Client);
    Create_on_window(Client);
    Stack_controls(Client);
    Create_components();
    Create_menu();
    Create_reconnect();

    // Beyond the design: the status line, below the client area.
    Status_line = new TStatus_line(this);
    setStatusBar(Status_line);

    // The window: its place, and a client area of 737 x 670 between the menu
    // bar and the status line.
    new Form_watcher(this, Client);
    move(392, 100);
    resize(737, 670 + MainMenu1->sizeHint().height() + Status_line->height());
}

// The top bar, the background and the logo.
void Tmain::Create_top_bar(QWidget* Client) {
    using vcl::Bevel;
    Make_panel(TZ_MEMBER(Panel3), Client, Bevel::Lowered, Bevel::Lowered,
               {0, 0, 737, Top_bar_height});
    Make_label(TZ_MEMBER(Drive_type), Panel3, "Drive_type", {32, 8}, Plain);
    Make_image(TZ_MEMBER(Image2), Client, {0, Top_bar_height, 737, 670 - Top_bar_height}, Stretched)
        ->setPicture(Background_picture());
    Make_panel(TZ_MEMBER(Panel1), Client, Bevel::Raised, Bevel::Lowered, {15, 35, 203, 63});
    Make_image(TZ_MEMBER(Image1), Panel1, {3, 3, 198, 57}, Stretched)->setPicture(Logo_picture());
}

void Tmain::Create_serial_port(QWidget* Client) {
    Make_group(TZ_MEMBER(GroupBox2), Client, "Serial Port", {225, 36, 432, 61}, White, Flat,
               Bold_black);
    Make_button(TZ_MEMBER(Open), GroupBox2, "Connect", {14, 23, 75, 25}, Bold_black);
    Make_button(TZ_MEMBER(Cloze), GroupBox2, "Disconnect", {97, 23, 75, 25}, Bold_black, Disabled);
    Make_radio(TZ_MEMBER(set9600), GroupBox2, "9600 Baud", Ticked, {188, 17, 83, 15}, Plain_black);
    Make_combo(TZ_MEMBER(cbPorts), GroupBox2, "cbPorts", {}, {273, 12, 105, 21}, Plain_black);
    Make_label(TZ_MEMBER(Comm_Status), GroupBox2, "Not Connected", {286, 36}, Plain_black);
}

void Tmain::Create_current(QWidget* Client) {
    Make_tuning_group(TZ_MEMBER(GroupBox7), Client, "Current", {19, 108, 232, 101});
    Make_label(TZ_MEMBER(Label13), GroupBox7, "Current Max", {10, 28}, Bold);
    Make_combo(
        TZ_MEMBER(Cur_select), GroupBox7, "Amps",
        {"2    amps", "2.5 amps", "3    amps", "3.5 amps", "4    amps", "4.75 amps", "5.5  amps"},
        {88, 24, 88, 21}, Bold_teal);
    Make_int_edit(TZ_MEMBER(CU), GroupBox7, "4", {187, 25, 23, 19}, Bold_grey, Read_only);
    Make_label(TZ_MEMBER(Label3), GroupBox7, "Idle current", {10, 52}, Bold);
    Make_combo(TZ_MEMBER(Idle_sel), GroupBox7, "Amps", {"25%", "50%", "75%"}, {88, 48, 87, 21},
               Bold_teal);
    Make_int_edit(TZ_MEMBER(ID), GroupBox7, "2", {187, 49, 22, 19}, Bold_grey, Read_only);
    Make_check(TZ_MEMBER(Idle_chk), GroupBox7, "Enable Idle reduction", Ticked, {15, 75, 137, 17},
               Bold_black);
}

void Tmain::Create_tuning(QWidget* Client) {
    Make_tuning_group(TZ_MEMBER(GroupBox5), Client, "Main tuning Parameters", {264, 109, 203, 92});
    Make_label(TZ_MEMBER(Label1), GroupBox5, "Threshhold", {11, 22}, Bold);
    Make_spin(TZ_MEMBER(TR_spin), GroupBox5, 0, 200, 10, {128, 18, 56, 22}, Bold_teal);
    Make_label(TZ_MEMBER(Label2), GroupBox5, "Correction speed", {11, 48}, Bold);
    Make_spin(TZ_MEMBER(LP_spin), GroupBox5, 150, 600, 400, {128, 45, 53, 22}, Bold_teal);
    Make_check(TZ_MEMBER(En_closedlp_chk), GroupBox5, "Closed loop enable", Unticked,
               {14, 71, 137, 17}, Bold_black);
}

// Enter and the history of the command field are beyond the design.
void Tmain::Create_terminal(QWidget* Client) {
    Make_group(TZ_MEMBER(GroupBox4), Client, "Terminal", {488, 117, 169, 164}, White, Flat,
               Bold_black);
    Make_command_edit(TZ_MEMBER(Cmd_out), GroupBox4, "v", {8, 14, 57, 19}, Plain_black);
    Make_button(TZ_MEMBER(Button1), GroupBox4, "Send", {73, 13, 43, 19}, Bold_black);
    Make_memo(TZ_MEMBER(Memo1), GroupBox4, {"Memo1"}, {8, 45, 152, 108}, Plain_black);
}

// Only a parameter dump selects 500 per turn.
void Tmain::Create_step_res(QWidget* Client) {
    Make_tuning_group(TZ_MEMBER(GroupBox9), Client, "Step Res", {266, 206, 202, 72});
    Make_radio(TZ_MEMBER(set500ppr), GroupBox9, "500 / turn", Unticked, {15, 15, 113, 17},
               Bold_black, Disabled);
    Make_radio(TZ_MEMBER(set1000ppr), GroupBox9, "1000 / turn", Ticked, {15, 32, 113, 18},
               Bold_black);
    Make_radio(TZ_MEMBER(set2000ppr), GroupBox9, "2000 / turn", Unticked, {15, 50, 113, 18},
               Bold_black);
}

void Tmain::Create_error_limits(QWidget* Client) {
    Make_tuning_group(TZ_MEMBER(GroupBox1), Client, "Error Limits", {18, 214, 231, 72});
    Make_label(TZ_MEMBER(Label8), GroupBox1, "Error limit", {16, 19}, Bold);
    Make_int_edit(TZ_MEMBER(EL), GroupBox1, "30", {160, 16, 48, 19}, Bold_teal);
    Make_label(TZ_MEMBER(Label9), GroupBox1, "Time allowed (ms)", {15, 46}, Bold);
    Make_int_edit(TZ_MEMBER(TL), GroupBox1, "400", {160, 43, 48, 19}, Bold_teal);
}

void Tmain::Create_other(QWidget* Client) {
    Make_tuning_group(TZ_MEMBER(GroupBox6), Client, "Other", {264, 286, 204, 94});
    Make_check(TZ_MEMBER(Usejumpers_chk), GroupBox6, "Use config Jumpers", Unticked,
               {16, 20, 137, 17}, Bold_black);
    Make_check(TZ_MEMBER(dev_dir_chk), GroupBox6, "Rev Direction line", Unticked, {16, 42, 137, 17},
               Bold_black);
    Make_check(TZ_MEMBER(rev_enc_chk), GroupBox6, "Rev encoder wires", Unticked, {16, 64, 137, 17},
               Bold_black);
}

void Tmain::Create_encoder(QWidget* Client) {
    Make_tuning_group(TZ_MEMBER(GroupBox8), Client, "Encoder", {18, 294, 231, 72});
    Make_radio(TZ_MEMBER(Set_enc1000), GroupBox8, "1000 line (4000ppr)", Unticked,
               {17, 18, 137, 17}, Bold_black);
    Make_radio(TZ_MEMBER(Set_enc500), GroupBox8, "500 line   (2000 ppr)", Unticked,
               {17, 40, 145, 17}, Bold_black);
}

// The three large counters and their captions.
void Tmain::Create_counters(QWidget* Client) {
    Make_panel(TZ_MEMBER(Panel2), Client, vcl::Bevel::Lowered, vcl::Bevel::Raised,
               {16, 404, 450, 34});
    Make_label(TZ_MEMBER(Label28), Panel2, "Step", {16, 1}, {Px_18pt, false, Black});
    Make_label(TZ_MEMBER(Step_cnt_lab), Panel2, "0000", {73, 3}, {Px_18pt, false, Navy});
    Make_label(TZ_MEMBER(Label29), Panel2, "Enc", {164, 2}, {Px_18pt, false, Black});
    Make_label(TZ_MEMBER(Encoder_cnt_lab), Panel2, " 0000", {213, 2}, {Px_18pt, false, Green});
    Make_label(TZ_MEMBER(Label30), Panel2, "Error", {317, 1}, {Px_18pt, false, Black});
    Make_label(TZ_MEMBER(Error_cap), Panel2, "0000", {387, 2}, {Px_18pt, false, Red});
}

// The scope: its buttons, trace modes, scale captions, picture and gains.
void Tmain::Create_scope(QWidget* Client) {
    Make_group(TZ_MEMBER(GroupBox3), Client, "Scope", {16, 438, 713, 223}, Silver, Etched, Plain);
    Make_button(TZ_MEMBER(Start_scope), GroupBox3, "Start", {12, 18, 54, 17}, Plain, Disabled);
    Make_button(TZ_MEMBER(Stop), GroupBox3, "Stop", {11, 40, 55, 17}, Plain);
    Make_button(TZ_MEMBER(Clear), GroupBox3, "Clear", {10, 64, 57, 18}, Plain);
    Make_radio(TZ_MEMBER(ck_Error), GroupBox3, "Error", Ticked, {6, 98, 65, 17}, Plain);
    Make_radio(TZ_MEMBER(ck_step_enc), GroupBox3, "Enc, Step  ", Unticked, {6, 114, 70, 17}, Plain);
    Make_radio(TZ_MEMBER(ck_err_step), GroupBox3, "Err + Step", Unticked, {6, 131, 70, 17}, Plain);
    Make_label(TZ_MEMBER(MS), GroupBox3, "MS", {24, 192}, Plain);
    Make_label(TZ_MEMBER(m3), GroupBox3, "90", {77, 13}, Plain);
    Make_label(TZ_MEMBER(m2), GroupBox3, "60", {77, 42}, Plain);
    Make_label(TZ_MEMBER(m1), GroupBox3, "30", {76, 68}, Plain);
    Make_label(TZ_MEMBER(zero), GroupBox3, "00", {77, 96}, Plain);
    Make_label(TZ_MEMBER(n1), GroupBox3, "-30", {74, 124}, Plain);
    Make_label(TZ_MEMBER(n2), GroupBox3, "-60", {75, 153}, Plain);
    Make_label(TZ_MEMBER(n3), GroupBox3, "-90", {75, 183}, Plain);
    Make_image(TZ_MEMBER(scope), GroupBox3, {97, 14, 580, 180}, !Stretched);
    Make_track(TZ_MEMBER(Horz_track), GroupBox3, Qt::Horizontal, 1, 11, 6, QSlider::TicksAbove,
               {160, 196, 150, 20});
    Make_track(TZ_MEMBER(Vert_track), GroupBox3, Qt::Vertical, 1, 4, 3, QSlider::TicksLeft,
               {682, 19, 22, 78});
}

// The drive's buttons and what is placed directly on the window. Five of the
// labels lie under the background (Stack_controls).
void Tmain::Create_on_window(QWidget* Client) {
    Make_button(TZ_MEMBER(Read_but), Client, "Read Drive", {488, 287, 89, 20}, {Px_8pt, true, Blue},
                Disabled);
    Make_button(TZ_MEMBER(Update_drive), Client, "Update Drive", {590, 286, 91, 21},
                {Px_8pt, true, Green}, Disabled);
    Make_button(TZ_MEMBER(Enable_drive), Client, "Reset Drive", {488, 319, 89, 21}, Bold_black,
                Disabled);
    Make_button(TZ_MEMBER(Burn_but), Client, "Burn to Drive", {592, 319, 89, 20},
                {Px_8pt, true, Red}, Disabled);
    Make_button(TZ_MEMBER(Disable), Client, "Disable Drive", {488, 351, 89, 21}, Bold_black,
                Disabled);
    Make_button(TZ_MEMBER(Enable), Client, "Enable Drive", {591, 351, 89, 21}, Bold_black,
                Disabled);
    Make_label(TZ_MEMBER(error_now), Client, "error", {488, 384}, Plain);
    Make_label(TZ_MEMBER(Volt_lab), Client, "Volt_lab", {536, 384}, Plain);
    Make_speed_button(TZ_MEMBER(Fwd_but), Client, "Fwd", {512, 408, 41, 22}, Plain);
    Make_speed_button(TZ_MEMBER(Rev_but), Client, "Rev", {568, 408, 41, 22}, Plain);
    // Lies over the lower left of "Scope" (at (16, 168) in its terms) but
    // belongs to the window.
    Make_spin(TZ_MEMBER(Timer_spd), Client, 30, 80, 50, {32, 606, 41, 22}, Plain);
    Make_label(TZ_MEMBER(Version_lab), Client, "Version ??", {232, 265}, {Px_10pt, true});
    Make_label(TZ_MEMBER(debug), Client, "debug", {256, 241}, Plain);
    Make_label(TZ_MEMBER(Stopcap), Client, "Stopcap", {744, 370}, Plain);
    Make_label(TZ_MEMBER(Tenths_lab), Client, "Tenths_lab", {744, 400}, Plain);
    Make_label(TZ_MEMBER(Error_lab), Client, "Error_lab", {744, 416}, Plain);
    Make_label(TZ_MEMBER(Label33), Client, "0", {749, 310}, Plain);
}

// Bottom to top. The opaque background hides the five labels beneath it
// whatever they hold; Label33 lies right of the design width and shows once
// FormCreate has widened the window.
void Tmain::Stack_controls(QWidget* Client) {
    for (QWidget* W :
         std::initializer_list<QWidget*>{Tenths_lab, Version_lab, debug, Stopcap, Error_lab, Image2,
                                         Label33, Volt_lab, error_now, Fwd_but, Rev_but})
        W->raise();
    Raise_windowed(Client); // Timer_spd, made after GroupBox3, lies above it
    for (QWidget* Group : std::initializer_list<QWidget*>{
             Panel3, Panel1, GroupBox2, GroupBox7, GroupBox5, GroupBox4, GroupBox9, GroupBox1,
             GroupBox6, GroupBox8, Panel2, GroupBox3})
        Raise_windowed(Group);
}

// The serial port and the timers.
void Tmain::Create_components() {
    Name(TZ_MEMBER(ComPort1), new TComPort(this));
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

    Make_timer(TZ_MEMBER(Com_timer), this, 50, Stopped);
    Make_timer(TZ_MEMBER(Clock), this, wire::Tick_ms, Running); // what every paced wait counts
    Make_timer(TZ_MEMBER(Fast_Tmr), this, 5, Running)->setCounted(true); // see Fast_TmrTimer
}

// The design's File menu and About; the File menu's additions come after its
// three items and a separator.
void Tmain::Create_menu() {
    Name(TZ_MEMBER(MainMenu1), new QMenuBar(this));
    QMenu* File_menu = MainMenu1->addMenu(QStringLiteral("File  "));
    Make_menu_item(TZ_MEMBER(File1), File_menu->menuAction());
    Make_menu_item(TZ_MEMBER(ShowFileBuffer1), File_menu->addAction("Show File Buffer"));
    Make_menu_item(TZ_MEMBER(Loadsettings1), File_menu->addAction("Load settings"));
    Make_menu_item(TZ_MEMBER(Savesettings1), File_menu->addAction("Save settings"));
    File_menu->addSeparator();
    Make_menu_item(TZ_MEMBER(Recordmonitor1), File_menu->addAction("Record monitor to file..."));
    Recordmonitor1->action()->setCheckable(true);
    Make_menu_item(TZ_MEMBER(Savescopepicture1), File_menu->addAction("Save scope picture..."));
    Name(TZ_MEMBER(Reconnect_auto), File_menu->addAction("Reconnect automatically"));
    Reconnect_auto->setCheckable(true);
    Reconnect_auto->setChecked(true);
    Make_menu_item(TZ_MEMBER(Openrecording1), File_menu->addAction("Open recording..."));
    Make_menu_item(TZ_MEMBER(Tuningassistant1), File_menu->addAction("Tuning assistant..."));
    // Always the File menu's last item, after whatever else it holds.
    File_menu->addSeparator();
    Make_menu_item(TZ_MEMBER(Quit1), File_menu->addAction("Quit"));
    // Ctrl+Q on every platform (Windows' own quit key is Alt+F4, which closes too).
    Quit1->action()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Make_menu_item(TZ_MEMBER(About1), MainMenu1->addAction("About"));
    setMenuBar(MainMenu1);
}
#undef TZ_MEMBER

void Tmain::WireEvents() {
    Wire_connection();
    Wire_monitor();
    Wire_parameters();
    Wire_actions();
    Wire_scope();
    Wire_window();
    // Not events of the design: the tooltips follow the port chosen and the
    // codes' texts.
    connect(cbPorts, &QComboBox::currentIndexChanged, this, [this] { Show_chosen_port(); });
    for (vcl::Edit* Code : {static_cast<vcl::Edit*>(CU), static_cast<vcl::Edit*>(ID)})
        connect(Code, &QLineEdit::textChanged, this, [this] { Show_current_tips(); });
}

void Tmain::Wire_connection() {
    using vcl::bind;
    Open->OnClick = bind(this, &Tmain::OpenClick);
    Cloze->OnClick = bind(this, &Tmain::ClozeClick);
    Comm_Status->OnClick = bind(this, &Tmain::Comm_StatusClick);
    ComPort1->SetReceiveCallBack(
        [this](const std::string& Data) { ComPort1ReceiveCallBack(Data); });
    ComPort1->SetOnError(bind(this, &Tmain::ComPort1Error));
    ComPort1->SetOnPortOpen(bind(this, &Tmain::ComPort1PortOpen));
    Clock->OnTimer = bind(this, &Tmain::ClockTimer);
}

void Tmain::Wire_monitor() {
    using vcl::bind;
    set9600->OnClick = bind(this, &Tmain::set9600Click);
    Com_timer->OnTimer = bind(this, &Tmain::Com_timerTimer);
    Start_scope->OnClick = bind(this, &Tmain::Start_scopeClick);
    Stop->OnClick = bind(this, &Tmain::StopClick);
    Timer_spd->OnChange = bind(this, &Tmain::Timer_spdChange);
}

void Tmain::Wire_parameters() {
    using vcl::bind;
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
    Track_flag_controls();
}

void Tmain::Wire_actions() {
    using vcl::bind;
    Enable_drive->OnClick = bind(this, &Tmain::Enable_driveClick);
    Disable->OnClick = bind(this, &Tmain::DisableClick);
    Enable->OnClick = bind(this, &Tmain::EnableClick);
    Burn_but->OnClick = bind(this, &Tmain::Burn_butClick);
    Fwd_but->OnClick = bind(this, &Tmain::Fwd_butClick);
    Rev_but->OnClick = bind(this, &Tmain::Rev_butClick);
    Button1->OnClick = bind(this, &Tmain::Button1Click);
    Cmd_out->OnReturn = bind(this, &Tmain::Cmd_outReturn);
}

void Tmain::Wire_scope() {
    using vcl::bind;
    Clear->OnClick = bind(this, &Tmain::ClearClick);
    ck_Error->OnClick = bind(this, &Tmain::ck_ErrorClick);
    ck_step_enc->OnClick = bind(this, &Tmain::ck_step_encClick);
    ck_err_step->OnClick = bind(this, &Tmain::ck_err_stepClick);
    Horz_track->OnChange = bind(this, &Tmain::Horz_trackChange);
    Vert_track->OnChange = bind(this, &Tmain::Vert_trackChange);
    Fast_Tmr->OnTimer = bind(this, &Tmain::Fast_TmrTimer);
}

// The window, its menu and the question on quitting.
void Tmain::Wire_window() {
    using vcl::bind;
    Image1->OnClick = bind(this, &Tmain::Image1Click);
    ShowFileBuffer1->OnClick = bind(this, &Tmain::ShowFileBuffer1Click);
    Loadsettings1->OnClick = bind(this, &Tmain::Loadsettings1Click);
    Savesettings1->OnClick = bind(this, &Tmain::Savesettings1Click);
    About1->OnClick = bind(this, &Tmain::About1Click);
    Recordmonitor1->OnClick = bind(this, &Tmain::Recordmonitor1Click);
    Savescopepicture1->OnClick = bind(this, &Tmain::Savescopepicture1Click);
    Openrecording1->OnClick = bind(this, &Tmain::Openrecording1Click);
    Tuningassistant1->OnClick = bind(this, &Tmain::Tuningassistant1Click);
    Quit1->OnClick = bind(this, &Tmain::Quit1Click);
    connect(Reconnect_auto, &QAction::toggled, this,
            [this] { vcl::fire(bind(this, &Tmain::Reconnect_autoClick), Reconnect_auto); });
    OnCloseQuery = [this](QObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
    // Typing there sends nothing until Enter: a safe place for a stray Space.
    restingFocus = Cmd_out;
}
