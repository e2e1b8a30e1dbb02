// The main window as built: design values, event wiring, start-up and
// showing, captions that fit, the stacking of the window's own controls, and
// the menu.
#include "support/pump.h"
#include "window/About.h"
#include "window/Status_line.h"
#include "window/talk_com.h"

#include "vcl/Application.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Named RGB values for the colour column of the table below. DesignValues compares them for
// equality, so a shade that is off by one in a single channel already fails the row.
const QColor black(0, 0, 0);
const QColor teal(0, 128, 128);
const QColor grey(128, 128, 128);
const QColor navy(0, 0, 128);
const QColor green(0, 128, 0);
const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);

using support::pumpUntil;
using Part = TStatus_line::Part;

// Tries the control types one after another and returns the text of the first that fits. A memo
// gives its lines joined with line feeds. A widget of no listed type gives an empty string, so
// panels, pictures and track bars carry nullptr in the text column of the table instead of a text
// to compare.
QString textOf(const QObject* o) {
    if (auto* l = qobject_cast<const QLabel*>(o)) return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(o)) return g->title();
    if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->text();
    if (auto* s = qobject_cast<const vcl::SpinEdit*>(o)) return s->text();
    if (auto* e = qobject_cast<const QLineEdit*>(o)) return e->text();
    if (auto* c = qobject_cast<const vcl::ComboBox*>(o)) return c->text();
    if (auto* m = qobject_cast<const vcl::Memo*>(o)) return m->lines().join('\n');
    return {};
}

// The colour a control draws its caption or text in.
QColor textColourOf(const QWidget* w, QPalette::ColorGroup group = QPalette::Active) {
    // Qt keeps the text colour under a different palette role for each family of widgets, so the
    // role has to be found before the colour can be read. Group boxes, check boxes and radio
    // buttons match none of the branches below and keep WindowText.
    QPalette::ColorRole role = QPalette::WindowText;
    // A label can be given another foreground role, so it is asked for its own rather than assumed
    // to use WindowText.
    if (qobject_cast<const QLabel*>(w))
        role = w->foregroundRole();
    else if (qobject_cast<const QPushButton*>(w) || qobject_cast<const QToolButton*>(w))
        role = QPalette::ButtonText;
    else if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
             qobject_cast<const QComboBox*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        role = QPalette::Text;
    // The group matters as much as the role: the caller passes Inactive or Disabled to see the
    // colour used when the window is in the background or the control is greyed.
    return w->palette().color(group, role);
}

// One row of the table below, holding what a control must look like right after construction,
// before the window is shown. The order of the rows matters too: the tab order test takes a
// control's index in the table as its rank, so moving a row changes what that test demands.
struct Design {
    const char* name;
    // The class name as Qt's meta object reports it, namespace included. It has to match exactly,
    // so a control of a derived class with a name of its own does not pass for its base.
    const char* kind;
    // The object name of the direct parent. The position in the same row is relative to that
    // parent, not to the window.
    const char* parent;
    const char* text; // nullptr: not checked
    QRect place;      // an empty size: a label, which sizes itself; only its place counts
    bool enabled;
    int pixels; // font height in pixels
    bool bold;
    QColor colour;
};

// Every control of the window with its design values.
const Design designs[] = {
    // clang-format off
    // name              kind                parent       text                     place                 enabled  px  bold   colour
    {"Panel3",          "vcl::Panel",       "Client",    nullptr,                  {  0,   0, 737,  29}, true,    11, false, black},
    {"Drive_type",      "vcl::Label",       "Panel3",    "Drive_type",             { 32,   8,   0,   0}, true,    11, false, black},
    {"Image2",          "vcl::Image",       "Client",    nullptr,                  {  0,  29, 737, 641}, true,    11, false, black},
    {"Panel1",          "vcl::Panel",       "Client",    nullptr,                  { 15,  35, 203,  63}, true,    11, false, black},
    {"Image1",          "vcl::Image",       "Panel1",    nullptr,                  {  3,   3, 198,  57}, true,    11, false, black},

    {"GroupBox2",       "vcl::GroupBox",    "Client",    "Serial Port",            {225,  36, 432,  61}, true,    11, true,  black},
    {"Open",            "vcl::Button",      "GroupBox2", "Connect",                { 14,  23,  75,  25}, true,    11, true,  black},
    {"Cloze",           "vcl::Button",      "GroupBox2", "Disconnect",             { 97,  23,  75,  25}, false,   11, true,  black},
    {"set9600",         "vcl::RadioButton", "GroupBox2", "9600 Baud",              {188,  17,  83,  15}, true,    11, false, black},
    {"cbPorts",         "vcl::ComboBox",    "GroupBox2", nullptr,                  {273,  12, 105,  21}, true,    11, false, black},
    {"Comm_Status",     "vcl::Label",       "GroupBox2", "Not Connected",          {286,  36,   0,   0}, true,    11, false, black},

    {"GroupBox7",       "vcl::GroupBox",    "Client",    "Current",                { 19, 108, 232, 101}, true,    11, true,  teal},
    {"Label13",         "vcl::Label",       "GroupBox7", "Current Max",            { 10,  28,   0,   0}, true,    11, true,  black},
    {"Cur_select",      "vcl::ComboBox",    "GroupBox7", "Amps",                   { 88,  24,  88,  21}, true,    11, true,  teal},
    {"CU",              "Int_edit",         "GroupBox7", "4",                      {187,  25,  23,  19}, true,    11, true,  grey},
    {"Label3",          "vcl::Label",       "GroupBox7", "Idle current",           { 10,  52,   0,   0}, true,    11, true,  black},
    {"Idle_sel",        "vcl::ComboBox",    "GroupBox7", "Amps",                   { 88,  48,  87,  21}, true,    11, true,  teal},
    {"ID",              "Int_edit",         "GroupBox7", "2",                      {187,  49,  22,  19}, true,    11, true,  grey},
    {"Idle_chk",        "vcl::CheckBox",    "GroupBox7", "Enable Idle reduction",  { 15,  75, 137,  17}, true,    11, true,  black},

    {"GroupBox5",       "vcl::GroupBox",    "Client",    "Main tuning Parameters", {264, 109, 203,  92}, true,    11, true,  teal},
    {"Label1",          "vcl::Label",       "GroupBox5", "Threshhold",             { 11,  22,   0,   0}, true,    11, true,  black},
    {"TR_spin",         "vcl::SpinEdit",    "GroupBox5", "10",                     {128,  18,  56,  22}, true,    11, true,  teal},
    {"Label2",          "vcl::Label",       "GroupBox5", "Correction speed",       { 11,  48,   0,   0}, true,    11, true,  black},
    {"LP_spin",         "vcl::SpinEdit",    "GroupBox5", "400",                    {128,  45,  53,  22}, true,    11, true,  teal},
    {"En_closedlp_chk", "vcl::CheckBox",    "GroupBox5", "Closed loop enable",     { 14,  71, 137,  17}, true,    11, true,  black},

    {"GroupBox4",       "vcl::GroupBox",    "Client",    "Terminal",               {488, 117, 169, 164}, true,    11, true,  black},
    {"Cmd_out",         "vcl::CommandEdit", "GroupBox4", "v",                      {  8,  14,  57,  19}, true,    11, false, black},
    {"Button1",         "vcl::Button",      "GroupBox4", "Send",                   { 73,  13,  43,  19}, true,    11, true,  black},
    {"Memo1",           "vcl::Memo",        "GroupBox4", "Memo1",                  {  8,  45, 152, 108}, true,    11, false, black},

    {"GroupBox9",       "vcl::GroupBox",    "Client",    "Step Res",               {266, 206, 202,  72}, true,    11, true,  teal},
    {"set500ppr",       "vcl::RadioButton", "GroupBox9", "500 / turn",             { 15,  15, 113,  17}, false,   11, true,  black},
    {"set1000ppr",      "vcl::RadioButton", "GroupBox9", "1000 / turn",            { 15,  32, 113,  18}, true,    11, true,  black},
    {"set2000ppr",      "vcl::RadioButton", "GroupBox9", "2000 / turn",            { 15,  50, 113,  18}, true,    11, true,  black},

    {"GroupBox1",       "vcl::GroupBox",    "Client",    "Error Limits",           { 18, 214, 231,  72}, true,    11, true,  teal},
    {"Label8",          "vcl::Label",       "GroupBox1", "Error limit",            { 16,  19,   0,   0}, true,    11, true,  black},
    {"EL",              "Int_edit",         "GroupBox1", "30",                     {160,  16,  48,  19}, true,    11, true,  teal},
    {"Label9",          "vcl::Label",       "GroupBox1", "Time allowed (ms)",      { 15,  46,   0,   0}, true,    11, true,  black},
    {"TL",              "Int_edit",         "GroupBox1", "400",                    {160,  43,  48,  19}, true,    11, true,  teal},

    {"GroupBox6",       "vcl::GroupBox",    "Client",    "Other",                  {264, 286, 204,  94}, true,    11, true,  teal},
    {"Usejumpers_chk",  "vcl::CheckBox",    "GroupBox6", "Use config Jumpers",     { 16,  20, 137,  17}, true,    11, true,  black},
    {"dev_dir_chk",     "vcl::CheckBox",    "GroupBox6", "Rev Direction line",     { 16,  42, 137,  17}, true,    11, true,  black},
    {"rev_enc_chk",     "vcl::CheckBox",    "GroupBox6", "Rev encoder wires",      { 16,  64, 137,  17}, true,    11, true,  black},

    {"GroupBox8",       "vcl::GroupBox",    "Client",    "Encoder",                { 18, 294, 231,  72}, true,    11, true,  teal},
    {"Set_enc1000",     "vcl::RadioButton", "GroupBox8", "1000 line (4000ppr)",    { 17,  18, 137,  17}, true,    11, true,  black},
    {"Set_enc500",      "vcl::RadioButton", "GroupBox8", "500 line   (2000 ppr)",  { 17,  40, 145,  17}, true,    11, true,  black},

    {"Panel2",          "vcl::Panel",       "Client",    nullptr,                  { 16, 404, 450,  34}, true,    11, false, black},
    {"Label28",         "vcl::Label",       "Panel2",    "Step",                   { 16,   1,   0,   0}, true,    24, false, black},
    {"Step_cnt_lab",    "vcl::Label",       "Panel2",    "0000",                   { 73,   3,   0,   0}, true,    24, false, navy},
    {"Label29",         "vcl::Label",       "Panel2",    "Enc",                    {164,   2,   0,   0}, true,    24, false, black},
    {"Encoder_cnt_lab", "vcl::Label",       "Panel2",    " 0000",                  {213,   2,   0,   0}, true,    24, false, green},
    {"Label30",         "vcl::Label",       "Panel2",    "Error",                  {317,   1,   0,   0}, true,    24, false, black},
    {"Error_cap",       "vcl::Label",       "Panel2",    "0000",                   {387,   2,   0,   0}, true,    24, false, red},

    {"GroupBox3",       "vcl::GroupBox",    "Client",    "Scope",                  { 16, 438, 713, 223}, true,    11, false, black},
    {"Start_scope",     "vcl::Button",      "GroupBox3", "Start",                  { 12,  18,  54,  17}, false,   11, false, black},
    {"Stop",            "vcl::Button",      "GroupBox3", "Stop",                   { 11,  40,  55,  17}, true,    11, false, black},
    {"Clear",           "vcl::Button",      "GroupBox3", "Clear",                  { 10,  64,  57,  18}, true,    11, false, black},
    {"ck_Error",        "vcl::RadioButton", "GroupBox3", "Error",                  {  6,  98,  65,  17}, true,    11, false, black},
    {"ck_step_enc",     "vcl::RadioButton", "GroupBox3", "Enc, Step  ",            {  6, 114,  70,  17}, true,    11, false, black},
    {"ck_err_step",     "vcl::RadioButton", "GroupBox3", "Err + Step",             {  6, 131,  70,  17}, true,    11, false, black},
    {"MS",              "vcl::Label",       "GroupBox3", "MS",                     { 24, 192,   0,   0}, true,    11, false, black},
    {"m3",              "vcl::Label",       "GroupBox3", "90",                     { 77,  13,   0,   0}, true,    11, false, black},
    {"m2",              "vcl::Label",       "GroupBox3", "60",                     { 77,  42,   0,   0}, true,    11, false, black},
    {"m1",              "vcl::Label",       "GroupBox3", "30",                     { 76,  68,   0,   0}, true,    11, false, black},
    {"zero",            "vcl::Label",       "GroupBox3", "00",                     { 77,  96,   0,   0}, true,    11, false, black},
    {"n1",              "vcl::Label",       "GroupBox3", "-30",                    { 74, 124,   0,   0}, true,    11, false, black},
    {"n2",              "vcl::Label",       "GroupBox3", "-60",                    { 75, 153,   0,   0}, true,    11, false, black},
    {"n3",              "vcl::Label",       "GroupBox3", "-90",                    { 75, 183,   0,   0}, true,    11, false, black},
    {"scope",           "vcl::Image",       "GroupBox3", nullptr,                  { 97,  14, 580, 180}, true,    11, false, black},
    {"Horz_track",      "vcl::TrackBar",    "GroupBox3", nullptr,                  {160, 196, 150,  20}, true,    11, false, black},
    {"Vert_track",      "vcl::TrackBar",    "GroupBox3", nullptr,                  {682,  19,  22,  78}, true,    11, false, black},

    {"Read_but",        "vcl::Button",      "Client",    "Read Drive",             {488, 287,  89,  20}, false,   11, true,  blue},
    {"Update_drive",    "vcl::Button",      "Client",    "Update Drive",           {590, 286,  91,  21}, false,   11, true,  green},
    {"Enable_drive",    "vcl::Button",      "Client",    "Reset Drive",            {488, 319,  89,  21}, false,   11, true,  black},
    {"Burn_but",        "vcl::Button",      "Client",    "Burn to Drive",          {592, 319,  89,  20}, false,   11, true,  red},
    {"Disable",         "vcl::Button",      "Client",    "Disable Drive",          {488, 351,  89,  21}, false,   11, true,  black},
    {"Enable",          "vcl::Button",      "Client",    "Enable Drive",           {591, 351,  89,  21}, false,   11, true,  black},
    {"error_now",       "vcl::Label",       "Client",    "error",                  {488, 384,   0,   0}, true,    11, false, black},
    {"Volt_lab",        "vcl::Label",       "Client",    "Volt_lab",               {536, 384,   0,   0}, true,    11, false, black},
    {"Fwd_but",         "vcl::SpeedButton", "Client",    "Fwd",                    {512, 408,  41,  22}, true,    11, false, black},
    {"Rev_but",         "vcl::SpeedButton", "Client",    "Rev",                    {568, 408,  41,  22}, true,    11, false, black},
    {"Timer_spd",       "vcl::SpinEdit",    "Client",    "50",                     { 32, 606,  41,  22}, true,    11, false, black},
    {"Version_lab",     "vcl::Label",       "Client",    "Version ??",             {232, 265,   0,   0}, true,    13, true,  black},
    {"debug",           "vcl::Label",       "Client",    "debug",                  {256, 241,   0,   0}, true,    11, false, black},
    {"Stopcap",         "vcl::Label",       "Client",    "Stopcap",                {744, 370,   0,   0}, true,    11, false, black},
    {"Tenths_lab",      "vcl::Label",       "Client",    "Tenths_lab",             {744, 400,   0,   0}, true,    11, false, black},
    {"Error_lab",       "vcl::Label",       "Client",    "Error_lab",              {744, 416,   0,   0}, true,    11, false, black},
    {"Label33",         "vcl::Label",       "Client",    "0",                      {749, 310,   0,   0}, true,    11, false, black},
    // clang-format on
};

// The labels that the opaque background hides, whatever they hold.
const char* const hiddenLabels[] = {"Tenths_lab", "Version_lab", "debug", "Stopcap", "Error_lab"};

// CaptionsFitTheirPlaces leaves these labels out. They lie beneath the background picture, so it
// does not matter whether their text fits or runs into a neighbour.
bool isHiddenLabel(const QString& name) {
    for (const char* hidden : hiddenLabels) {
        if (name == hidden) return true;
    }
    return false;
}

// GoogleTest builds a new fixture object for each test, and with it a new window. What one test
// changes, such as a caption, a tooltip code or Sweep_step, is therefore gone when the next one
// starts.
class MainWindow : public ::testing::Test {
protected:
    QWidget* client() { return form.centralWidget(); }
    // Searches the whole tree below the window by object name, not just the direct children. The
    // result is null when no object has the name or when the one that has it is not a T, so
    // callers check it before use.
    template <class T = QWidget> T* named(const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    // Shows the window and lets events run until the client area has reached its start width of
    // 790 pixels, up from the 737 of the design. Tests that measure the laid out window call this
    // first. It returns void because the ASSERT macros leave their function with a plain return.
    void showAndSettle() {
        form.show();
        ASSERT_TRUE(pumpUntil([&] { return client()->width() == 790 && form.isVisible(); }));
    }

    // Constructed but not shown. A test that does not call showAndSettle sees the controls at
    // their design geometry, without what the first showing changes.
    Tmain form;
};

} // namespace

// Walks the table with the window still unshown, then checks the properties the table has no
// column for. Showing first would break rows: Image1 is at 3,3 with 198 x 57 pixels here, but at
// 2,2 with 199 x 59 once FormShow has run.
TEST_F(MainWindow, DesignValues) {
    // The table names this object as the parent of many rows. If its name were wrong, each of
    // those rows would fail, so the test stops here with one clear message.
    ASSERT_EQ(client()->objectName(), "Client");
    for (const Design& d : designs) {
        SCOPED_TRACE(d.name);
        auto* w = named(d.name);
        // The checks below dereference the pointer, so a missing control ends the test here. The
        // trace set above names the row.
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), d.kind);
        EXPECT_EQ(w->parentWidget()->objectName(), d.parent);
        if (d.text) {
            EXPECT_EQ(textOf(w), QString::fromLatin1(d.text));
        }
        // A QRect with no width and no height counts as empty, which marks a label that sizes
        // itself to its text. For Drive_type with {32, 8, 0, 0} just the position 32,8 is
        // compared, since its size depends on the font.
        if (d.place.isEmpty()) {
            EXPECT_EQ(w->pos(), d.place.topLeft());
        } else {
            EXPECT_EQ(w->geometry(), d.place);
        }
        // isEnabled is also false for a child of a disabled parent. The group boxes and panels in
        // the table are enabled, so a false here comes from the control itself, as with Cloze
        // beside the enabled Open.
        EXPECT_EQ(w->isEnabled(), d.enabled);
        EXPECT_EQ(w->font().family(), "Liberation Sans");
        EXPECT_EQ(w->font().pixelSize(), d.pixels);
        EXPECT_EQ(w->font().bold(), d.bold);
        EXPECT_EQ(textColourOf(w), d.colour);
        // The same colour is expected in the inactive group, so the captions do not change shade
        // when another window takes the focus.
        EXPECT_EQ(textColourOf(w, QPalette::Inactive), d.colour);
        if (!d.enabled) {
            // Greyed, and still readable on its parent's colour.
            const QColor ground = w->parentWidget()->palette().color(QPalette::Window);
            // Compares brightness on a scale of 0 to 255 and asks for a distance of at least 50 in
            // either direction. On a white ground of 255 the greyed text may be no lighter than
            // 205.
            EXPECT_GE(
                std::abs(qGray(textColourOf(w, QPalette::Disabled).rgb()) - qGray(ground.rgb())),
                50);
        }
        // isHidden is true for a widget that was hidden itself, while isVisible would be false for
        // every control here because the window has not been shown yet.
        EXPECT_FALSE(w->isHidden());
    }

    // The members are the controls under their names.
    EXPECT_EQ(named("EL"), form.EL);
    EXPECT_EQ(named("Timer_spd"), form.Timer_spd);
    EXPECT_EQ(named("Label33"), form.Label33);

    // Check boxes and radio buttons: ticked or selected at design.
    const std::pair<QAbstractButton*, bool> states[] = {
        {form.set9600, true},         {form.Idle_chk, true},     {form.En_closedlp_chk, false},
        {form.set500ppr, false},      {form.set1000ppr, true},   {form.set2000ppr, false},
        {form.Usejumpers_chk, false}, {form.dev_dir_chk, false}, {form.rev_enc_chk, false},
        {form.Set_enc1000, false},    {form.Set_enc500, false},  {form.ck_Error, true},
        {form.ck_step_enc, false},    {form.ck_err_step, false},
    };
    // Radio buttons exclude each other within one parent. GroupBox9 starts with set1000ppr and
    // GroupBox3 with ck_Error, while neither encoder button in GroupBox8 is selected at the start.
    for (const auto& [button, checked] : states) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(button->isChecked(), checked);
    }

    // Spin edits: range and value.
    struct Spin {
        vcl::SpinEdit* spin;
        int min, max, value;
    };
    // The table has already compared the text of these fields. Here the number behind the text is
    // read, together with the limits that bound it, such as 10 within 0 to 200 for TR_spin.
    for (const Spin& s : {Spin{form.TR_spin, 0, 200, 10}, Spin{form.LP_spin, 150, 600, 400},
                          Spin{form.Timer_spd, 30, 80, 50}}) {
        SCOPED_TRACE(s.spin->objectName().toStdString());
        EXPECT_EQ(s.spin->minValue(), s.min);
        EXPECT_EQ(s.spin->maxValue(), s.max);
        EXPECT_EQ(s.spin->value(), s.value);
    }

    // Track bars: orientation, range, position, a tick at every position.
    EXPECT_EQ(form.Horz_track->orientation(), Qt::Horizontal);
    EXPECT_EQ(form.Horz_track->minimum(), 1);
    EXPECT_EQ(form.Horz_track->maximum(), 11);
    // Position 6 is the middle of 1 to 11, with five steps to either side. The vertical bar below
    // starts at 3 of 4, so it has one step left one way and two the other.
    EXPECT_EQ(form.Horz_track->position(), 6);
    EXPECT_EQ(form.Horz_track->tickPosition(), QSlider::TicksAbove);
    EXPECT_EQ(form.Horz_track->tickInterval(), 1);
    EXPECT_EQ(form.Vert_track->orientation(), Qt::Vertical);
    EXPECT_EQ(form.Vert_track->minimum(), 1);
    EXPECT_EQ(form.Vert_track->maximum(), 4);
    EXPECT_EQ(form.Vert_track->position(), 3);
    EXPECT_EQ(form.Vert_track->tickPosition(), QSlider::TicksLeft);
    EXPECT_EQ(form.Vert_track->tickInterval(), 1);

    // Combo boxes: editable lists, items with their blanks, none selected.
    EXPECT_EQ(form.Cur_select->items(),
              QStringList({"2    amps", "2.5 amps", "3    amps", "3.5 amps", "4    amps",
                           "4.75 amps", "5.5  amps"}));
    // The order of the items agrees with the codes that the tooltip test further down uses: item
    // index plus one is the code. So 50% at index 1 is idle code 2, and "3.5 amps" at index 3 of
    // the list above is current code 4.
    EXPECT_EQ(form.Idle_sel->items(), QStringList({"25%", "50%", "75%"}));
    for (vcl::ComboBox* combo : {form.Cur_select, form.Idle_sel, form.cbPorts}) {
        SCOPED_TRACE(combo->objectName().toStdString());
        EXPECT_TRUE(combo->isEditable());
    }
    // With no item selected, the edit part of both boxes still shows the design text "Amps", which
    // the table has checked.
    EXPECT_EQ(form.Cur_select->itemIndex(), -1);
    EXPECT_EQ(form.Idle_sel->itemIndex(), -1);
    // FormCreate lists the ports and selects the first; without ports the
    // design text stays.
    if (form.cbPorts->count() == 0) {
        // Which ports exist depends on the machine that runs the test, so the table holds nullptr
        // for the text of this box and the text is compared just when the list is empty.
        EXPECT_EQ(form.cbPorts->text(), "cbPorts");
    }

    // Integer fields: the current codes are read-only; no value until evaluated.
    for (const auto& [field, readOnly] : {std::pair{form.CU, true}, std::pair{form.ID, true},
                                          std::pair{form.EL, false}, std::pair{form.TL, false}}) {
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_EQ(field->isReadOnly(), readOnly);
        // The fields already show "4", "2", "30" and "400", yet the integer beside the text is
        // still 0. Setting the text and converting it are separate steps, so code that reads
        // Out_int right after construction gets 0.
        EXPECT_EQ(field->Out_int, 0);
    }

    // The terminal box wraps its lines and has no scroll bars.
    EXPECT_EQ(form.Memo1->lines(), QStringList({"Memo1"}));
    EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Pictures: the background and the logo stretched, the scope 1:1.
    EXPECT_EQ(form.Image2->picture().size(), QSize(400, 320));
    // These are the sizes of the source pictures, not of the controls. The logo of 200 x 82 pixels
    // is drawn into 198 x 57, and the background of 400 x 320 into 737 x 641.
    EXPECT_EQ(form.Image1->picture().size(), QSize(200, 82));

    // Timers. FormCreate turns the poll timer off; it is off at design too.
    EXPECT_EQ(form.Com_timer->interval(), 50);
    EXPECT_FALSE(form.Com_timer->enabled());
    EXPECT_EQ(form.Clock->interval(), 100);
    EXPECT_TRUE(form.Clock->enabled());
    EXPECT_EQ(form.Fast_Tmr->interval(), 5);
    // Clock and Fast_Tmr are enabled from construction on, so a test that lets events run gets
    // their ticks as well. BackgroundHidesFiveLabelsAndLabel33Shows stops them for that reason
    // before it compares two pictures.
    EXPECT_TRUE(form.Fast_Tmr->enabled());

    // The serial port component.
    EXPECT_EQ(form.ComPort1->parent(), &form);
    EXPECT_EQ(form.ComPort1->GetPort(), "COM1");
    EXPECT_EQ(form.ComPort1->GetBaud(), 38400u);
    EXPECT_EQ(form.ComPort1->GetDataBits(), 8);
    EXPECT_EQ(form.ComPort1->GetParity(), ptNONE);
    EXPECT_EQ(form.ComPort1->GetStopBits(), sbONE);
    EXPECT_EQ(form.ComPort1->GetWinQSizeIn(), 8192u);
    EXPECT_EQ(form.ComPort1->GetWinQSizeOut(), 8192u);
    EXPECT_EQ(form.ComPort1->GetReceiveMode(), rmTERM);
    // The expected value is a text of three characters, a hash sign and two digits, and not the
    // single byte with the value 13.
    EXPECT_EQ(form.ComPort1->GetTerminator(), "#13");
    EXPECT_TRUE(static_cast<bool>(form.ComPort1->GetReceiveCallBack()));
}

// Collects the handlers that are set on the window's objects under keys such as "Open.OnClick" and
// compares them with a fixed list in two steps: first the sets of names, then the method behind
// each name. A handler added to the window therefore needs an entry in the list.
TEST_F(MainWindow, EveryEventRunsItsOwnHandlerAndNoOtherIsBound) {
    std::map<std::string, vcl::NotifyEvent> bound;
    const auto note = [&](const QObject* o, const char* event, const vcl::NotifyEvent& handler) {
        // An unset event leaves no entry, so the keys of the map are exactly the bound events. The
        // key starts with the object name, which therefore has to be unique among the objects that
        // have handlers.
        if (handler) bound[o->objectName().toStdString() + "." + event] = handler;
    };
    // Searching for QObject rather than QWidget is needed to reach the timers, which are not
    // widgets.
    for (const QObject* o : form.findChildren<QObject*>()) {
        // These are separate ifs and not an else chain, so an object that fits several of the
        // types has the events of each one noted.
        if (auto* c = qobject_cast<const vcl::Label*>(o)) note(c, "OnClick", c->OnClick);
        if (auto* c = qobject_cast<const vcl::Button*>(o)) note(c, "OnClick", c->OnClick);
        if (auto* c = qobject_cast<const vcl::SpeedButton*>(o)) note(c, "OnClick", c->OnClick);
        if (auto* c = qobject_cast<const vcl::Edit*>(o)) {
            note(c, "OnChange", c->OnChange);
            // No OnExit appears in the expected list. It is still collected, so that binding one
            // by mistake shows up as an extra name.
            note(c, "OnExit", c->OnExit);
        }
        if (auto* c = qobject_cast<const vcl::CommandEdit*>(o)) note(c, "OnReturn", c->OnReturn);
        if (auto* c = qobject_cast<const vcl::SpinEdit*>(o)) note(c, "OnChange", c->OnChange);
        if (auto* c = qobject_cast<const vcl::CheckBox*>(o)) note(c, "OnClick", c->OnClick);
        if (auto* c = qobject_cast<const vcl::RadioButton*>(o)) note(c, "OnClick", c->OnClick);
        if (auto* c = qobject_cast<const vcl::ComboBox*>(o)) {
            // Both events of a combo box are noted because the boxes differ: Cur_select reacts to
            // OnChange and Idle_sel to OnClick. Swapping the two would change the names and fail
            // the comparison.
            note(c, "OnClick", c->OnClick);
            note(c, "OnChange", c->OnChange);
        }
        if (auto* c = qobject_cast<const vcl::TrackBar*>(o)) note(c, "OnChange", c->OnChange);
        if (auto* c = qobject_cast<const vcl::Image*>(o)) note(c, "OnClick", c->OnClick);
        if (auto* c = qobject_cast<const vcl::MenuItem*>(o)) note(c, "OnClick", c->OnClick);
        if (auto* c = qobject_cast<const vcl::Timer*>(o)) note(c, "OnTimer", c->OnTimer);
    }
    using Handler = void (Tmain::*)(QObject*);
    // The method each event must run. ID shares CUChange with CU; the tooltip test shows why the
    // two belong together, as the idle current is a share of the maximum current.
    const std::map<std::string, Handler> expected = {
        {"Open.OnClick", &Tmain::OpenClick},
        {"Cloze.OnClick", &Tmain::ClozeClick},
        {"Comm_Status.OnClick", &Tmain::Comm_StatusClick},
        {"Clock.OnTimer", &Tmain::ClockTimer},
        {"set9600.OnClick", &Tmain::set9600Click},
        {"Com_timer.OnTimer", &Tmain::Com_timerTimer},
        {"Start_scope.OnClick", &Tmain::Start_scopeClick},
        {"Stop.OnClick", &Tmain::StopClick},
        {"Timer_spd.OnChange", &Tmain::Timer_spdChange},
        {"Read_but.OnClick", &Tmain::Read_ParamsClick},
        {"Update_drive.OnClick", &Tmain::Update_driveClick},
        {"TR_spin.OnChange", &Tmain::TR_spinChange},
        {"LP_spin.OnChange", &Tmain::LP_spinChange},
        {"EL.OnChange", &Tmain::ELChange},
        {"TL.OnChange", &Tmain::TLChange},
        {"CU.OnChange", &Tmain::CUChange},
        {"ID.OnChange", &Tmain::CUChange},
        {"Cur_select.OnChange", &Tmain::Cur_selectChange},
        {"Idle_sel.OnClick", &Tmain::Idle_selClick},
        {"set500ppr.OnClick", &Tmain::set500pprClick},
        {"set1000ppr.OnClick", &Tmain::set1000pprClick},
        {"set2000ppr.OnClick", &Tmain::set2000pprClick},
        {"Set_enc1000.OnClick", &Tmain::Set_enc1000Click},
        {"Set_enc500.OnClick", &Tmain::Set_enc500Click},
        {"Usejumpers_chk.OnClick", &Tmain::Usejumpers_chkClick},
        {"dev_dir_chk.OnClick", &Tmain::dev_dir_chkClick},
        {"rev_enc_chk.OnClick", &Tmain::rev_enc_chkClick},
        {"Enable_drive.OnClick", &Tmain::Enable_driveClick},
        {"Disable.OnClick", &Tmain::DisableClick},
        {"Enable.OnClick", &Tmain::EnableClick},
        {"Burn_but.OnClick", &Tmain::Burn_butClick},
        {"Fwd_but.OnClick", &Tmain::Fwd_butClick},
        {"Rev_but.OnClick", &Tmain::Rev_butClick},
        {"Button1.OnClick", &Tmain::Button1Click},
        {"Cmd_out.OnReturn", &Tmain::Cmd_outReturn},
        {"Clear.OnClick", &Tmain::ClearClick},
        {"ck_Error.OnClick", &Tmain::ck_ErrorClick},
        {"ck_step_enc.OnClick", &Tmain::ck_step_encClick},
        {"ck_err_step.OnClick", &Tmain::ck_err_stepClick},
        {"Horz_track.OnChange", &Tmain::Horz_trackChange},
        {"Vert_track.OnChange", &Tmain::Vert_trackChange},
        {"Fast_Tmr.OnTimer", &Tmain::Fast_TmrTimer},
        {"Image1.OnClick", &Tmain::Image1Click},
        {"ShowFileBuffer1.OnClick", &Tmain::ShowFileBuffer1Click},
        {"Loadsettings1.OnClick", &Tmain::Loadsettings1Click},
        {"Savesettings1.OnClick", &Tmain::Savesettings1Click},
        {"About1.OnClick", &Tmain::About1Click},
        // beyond the design
        {"Recordmonitor1.OnClick", &Tmain::Recordmonitor1Click},
        {"Savescopepicture1.OnClick", &Tmain::Savescopepicture1Click},
        {"Openrecording1.OnClick", &Tmain::Openrecording1Click},
        {"Tuningassistant1.OnClick", &Tmain::Tuningassistant1Click},
        {"Quit1.OnClick", &Tmain::Quit1Click},
    };
    // The names go into sets of their own because the handlers cannot be compared as a whole.
    // Comparing complete sets reports a missing event and an unexpected one in the same message.
    std::set<std::string> boundNames, expectedNames;
    for (const auto& [name, handler] : bound)
        boundNames.insert(name);
    for (const auto& [name, handler] : expected)
        expectedNames.insert(name);
    EXPECT_EQ(boundNames, expectedNames);
    // Each event runs its own handler on this window, not just some handler.
    for (const auto& [name, method] : expected) {
        const auto at = bound.find(name);
        // A name that is not bound has already been reported by the comparison of the sets, so the
        // loop goes on with the others instead of stopping.
        if (at == bound.end()) continue;
        // target gives a pointer to the stored callable if it has exactly this type, and null
        // otherwise. A lambda that merely calls the right method would end the test here, because
        // the object and the method could not be read from it.
        const auto* target = at->second.target<vcl::BoundMethod<Tmain>>();
        ASSERT_NE(target, nullptr) << name;
        // The same method bound to another window would act on the wrong controls, so the object
        // is compared as well as the method.
        EXPECT_EQ(target->object, &form) << name;
        EXPECT_TRUE(target->method == method) << name;
    }
    EXPECT_TRUE(static_cast<bool>(form.ComPort1->GetReceiveCallBack()));
    // The loop above cannot find this handler: it belongs to the window itself, and findChildren
    // returns descendants without the object it is called on.
    EXPECT_TRUE(static_cast<bool>(form.OnCloseQuery)); // the question on quitting
}

// Follows the window through construction, first showing, resizing and a second showing. The
// checks before showAndSettle have to stay there, because showing is what runs FormShow and lays
// out the client area.
TEST_F(MainWindow, StartsWidenedAndShowsOnce) {
    EXPECT_EQ(form.windowTitle(), "Tavro Zedi");
    EXPECT_EQ(form.objectName(), "main");
    EXPECT_EQ(form.pos(), QPoint(392, 100));
    EXPECT_FALSE(form.windowIcon().isNull());
    // value(0) gives an invalid size when the icon holds no picture, so an empty list fails the
    // comparison instead of reading past its end.
    EXPECT_EQ(form.windowIcon().availableSizes().value(0), QSize(32, 32));
    EXPECT_EQ(client()->palette().color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_GT(form.maximumWidth(), 790);      // resizable
    EXPECT_EQ(form.Talk_state.Sweep_step, 0); // FormShow has not run yet

    showAndSettle();
    // FormCreate widened the window; the client area lies below the menu bar.
    EXPECT_EQ(client()->size(), QSize(790, 670));
    EXPECT_EQ(client()->y(), form.MainMenu1->height());
    // The status line sits below the client area and adds its own height.
    ASSERT_NE(form.Status_line, nullptr);
    EXPECT_EQ(form.Status_line->y(), client()->y() + 670);
    // The client area keeps its full 670 pixels. The menu bar above and the status line below are
    // added to the window's height rather than taken from it.
    EXPECT_EQ(form.height(), client()->y() + 670 + form.Status_line->height());

    // FormShow: the logo fills its panel inside the bevels, the sweep step is set.
    EXPECT_EQ(form.Image1->geometry(), QRect(2, 2, 199, 59));
    EXPECT_EQ(form.Talk_state.Sweep_step, 6);

    // Only Panel3 and Image2 follow the window's size.
    EXPECT_EQ(form.Panel3->geometry(), QRect(0, 0, 790, 29));
    // Panel3 takes the top 29 pixels and the picture the other 641, which together make the client
    // height of 670.
    EXPECT_EQ(form.Image2->geometry(), QRect(0, 29, 790, 641));
    // Adds 110 pixels to the client width and 50 to the height. Panel3 gets just the width, while
    // the picture gets both and grows from 641 to 691 pixels in height.
    form.resize(900, form.height() + 50);
    ASSERT_TRUE(pumpUntil([&] { return client()->width() == 900; }));
    EXPECT_EQ(form.Panel3->geometry(), QRect(0, 0, 900, 29));
    EXPECT_EQ(form.Image2->geometry(), QRect(0, 29, 900, 691));
    EXPECT_EQ(form.GroupBox3->geometry(), QRect(16, 438, 713, 223));
    EXPECT_EQ(form.Label33->pos(), QPoint(749, 310));

    // Shown again: FormShow does not run again.
    form.Talk_state.Sweep_step = 99;
    form.hide();
    form.show();
    vcl::processMessages();
    // The value 99 serves as a mark. Had FormShow run a second time, it would have set the step
    // back to 6.
    EXPECT_EQ(form.Talk_state.Sweep_step, 99);
}

TEST_F(MainWindow, CaptionsFitTheirPlaces) {
    showAndSettle();
    // The design puts "-30" two pixels into the boxes of two radio buttons,
    // which draw nothing there.
    const std::set<std::pair<QString, QString>> designedOverlaps = {{"n1", "ck_step_enc"},
                                                                    {"n1", "ck_err_step"}};
    const QList<QWidget*> all = client()->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (w->objectName().isEmpty()) continue; // parts of composite controls
        SCOPED_TRACE(w->objectName().toStdString());
        const QFontMetrics metrics(w->font());
        const QString text = textOf(w);
        // Trailing blanks of a caption draw nothing.
        const int width = metrics.horizontalAdvance(text.trimmed());

        // Each kind of control is measured by its own rule, since each loses a different part of
        // its box to frames and marks. A control that fits no branch, such as the memo, is not
        // measured.
        if (auto* button = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = text;
            // The style is asked for the area left beside the tick mark. The full width of the
            // control would be too generous, because the mark and its gap take part of the 137
            // pixels that most of these boxes have.
            const QRect room = w->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w);
            EXPECT_LE(width, room.width());
            EXPECT_LE(metrics.height(), w->height());
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = text;
            const QRect room =
                w->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, w);
            EXPECT_LE(width, room.width());
            EXPECT_LE(metrics.height(), w->height());
        } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
            // Leaves three pixels on each side for the frame. A button of 75 pixels such as
            // "Disconnect" thus has 69 for its caption.
            EXPECT_LE(width + 2 * 3, w->width());
            EXPECT_LE(metrics.height() + 2, w->height());
        } else if (qobject_cast<QGroupBox*>(w)) {
            // Nine pixels before the caption and two after it are kept free. "Main tuning
            // Parameters" in a box of 203 pixels may therefore be up to 192 pixels wide.
            EXPECT_LE(9 + width + 2, w->width()); // the caption starts 8 pixels in
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                   qobject_cast<QComboBox*>(w)) {
            // Only the height is checked, because the text in these fields changes while the
            // program runs. A field of 19 pixels leaves room for a font of up to 15.
            EXPECT_LE(metrics.height() + 4, w->height());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (isHiddenLabel(label->objectName())) continue;
            // Whole, inside its parent, and covered by no control of the same parent.
            EXPECT_LE(width, label->width());
            EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()))
                << label->geometry().x() << "," << label->geometry().y();
            for (QWidget* sibling :
                 label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // The background picture fills the client area behind the labels, so it meets the
                // geometry of those that are its siblings without covering them.
                if (sibling == label || sibling == form.Image2 || sibling->isHidden()) continue;
                // Label n1 starts at x 74, while both radio buttons begin at x 6 and are 70 pixels
                // wide, so they end at x 75. The overlap is the two columns 74 and 75. The pairs
                // are listed one by one, so any other overlap still fails.
                if (designedOverlaps.count({label->objectName(), sibling->objectName()})) continue;
                EXPECT_FALSE(sibling->geometry().intersects(label->geometry()))
                    << "covered by " << sibling->objectName().toStdString();
            }
        }
    }
}

TEST_F(MainWindow, BackgroundHidesFiveLabelsAndLabel33Shows) {
    // Bottom to top among the window's labels, pictures and speed buttons,
    // with every windowed control above them and Timer_spd above GroupBox3.
    const QObjectList& order = client()->children();
    // Qt paints the children of a widget in list order, so a later index means further up. The
    // stacking can be read from the list without drawing anything.
    const auto at = [&](QObject* o) { return order.indexOf(o); };
    const QList<QObject*> bottomToTop = {form.Tenths_lab, form.Version_lab, form.debug,
                                         form.Stopcap,    form.Error_lab,   form.Image2,
                                         form.Label33,    form.Volt_lab,    form.error_now,
                                         form.Fwd_but,    form.Rev_but};
    // Comparing each entry with the one before it proves the order of the whole row, and other
    // objects may lie in between without disturbing it.
    for (qsizetype i = 1; i < bottomToTop.size(); ++i)
        EXPECT_LT(at(bottomToTop[i - 1]), at(bottomToTop[i])) << i;
    EXPECT_LT(at(form.Rev_but), at(form.Panel3));
    // Timer_spd sits at 32,606 and GroupBox3 covers y 438 to 660, so the field lies inside the
    // box's area although both are children of the client. Below the group box it would not be
    // seen.
    EXPECT_LT(at(form.GroupBox3), at(form.Timer_spd));

    showAndSettle();
    for (vcl::Timer* timer : {form.Clock, form.Fast_Tmr, form.Com_timer})
        timer->setEnabled(false); // nothing may draw between the two pictures
    // A tick or a repaint may already be waiting in the queue when the timers are stopped.
    // Handling it now keeps it out of the time between the two pictures.
    vcl::processMessages();

    // Whatever the logic writes into the five labels is never seen.
    const QImage before = client()->grab().toImage();
    for (vcl::Label* label :
         {form.Tenths_lab, form.Version_lab, form.debug, form.Stopcap, form.Error_lab}) {
        label->setCaption("WRITTEN BY THE LOGIC 0123456789");
        // Three of them reach past the window's right edge: what lies inside is covered.
        EXPECT_TRUE(form.Image2->geometry().contains(label->geometry() & client()->rect()))
            << label->objectName().toStdString();
    }
    const QImage after = client()->grab().toImage();
    // The whole client area is compared pixel by pixel, so even a single dot of the new captions
    // showing through would fail.
    EXPECT_EQ(before, after);

    // Label33 lies right of the design width and shows its "0": a dark
    // glyph on the label's own white, where the texture is light grey.
    const QRect where = form.Label33->geometry();
    // The right edge of a QRect is the last column inside it. In a client area of 790 pixels it
    // may be 789 at most, otherwise the loops below would read outside the picture.
    ASSERT_LE(where.right(), client()->width() - 1);
    int dark = 0;
    for (int y = where.top(); y <= where.bottom(); ++y) {
        for (int x = where.left(); x <= where.right(); ++x) {
            // The artwork test holds the background between 190 and 240 in each channel, so a
            // pixel darker than 100 cannot come from the texture.
            if (qGray(after.pixel(x, y)) < 100) ++dark;
        }
    }
    EXPECT_GT(dark, 5);
    form.Label33->hide();
    // Counting dark pixels does not tell what drew them. That the picture changes once the label
    // is hidden shows that the label itself contributed to it.
    EXPECT_NE(client()->grab().toImage(), after);
}

// Checks that captions written to the window's labels reach the matching part of the status line.
// Version_lab and Error_lab lie hidden beneath the background, so the status line is where their
// texts can be read.
TEST_F(MainWindow, StatusLineFollowsTheCaptionsTheLogicWrites) {
    TStatus_line* line = form.Status_line;
    // The design's placeholders are not news: only what the logic writes shows.
    EXPECT_EQ(line->Part_text(Part::Link), "Not Connected");
    EXPECT_EQ(line->Part_text(Part::Version), "");
    EXPECT_EQ(line->Part_text(Part::Read), "");

    // From here on the link part is the port, a colon and the connection state. Before a port was
    // set, the state stood alone as "Not Connected".
    line->Set_port("/dev/ttyUSB0");
    form.Show_connected();
    EXPECT_EQ(line->Part_text(Part::Link), "/dev/ttyUSB0: Connected ok");
    // The handler is called directly with a null sender, so the error path runs without a real
    // port.
    form.ComPort1Error(nullptr);
    EXPECT_EQ(line->Part_text(Part::Link), "/dev/ttyUSB0: Comm Error");
    form.Version_lab->setCaption("Dunex Firmware  1.2");
    EXPECT_EQ(line->Part_text(Part::Version), "Dunex Firmware  1.2");
    form.Error_lab->setCaption("Error reading parameter from drive");
    EXPECT_EQ(line->Part_text(Part::Read), "Error reading parameter from drive");

    line->Set_part(Part::Activity, "Connecting to /dev/ttyUSB0...");
    EXPECT_EQ(line->Part_text(Part::Activity), "Connecting to /dev/ttyUSB0...");
    line->Set_part(Part::Activity, "");
    // The window has to be shown before the next check. In an unshown window isVisible is false
    // for every label, and the check would pass without proving anything.
    showAndSettle();
    // The labels are found by the number of their part in the enum, so Status_part_ and the order
    // of the enum belong together. An empty part is taken off the line rather than left as a gap.
    EXPECT_FALSE(line->findChild<QLabel*>(QStringLiteral("Status_part_%1").arg(Part::Activity))
                     ->isVisible());
}

TEST_F(MainWindow, MenuItemsAndShowFileBuffer) {
    const QList<QAction*> bar = form.MainMenu1->actions();
    // The tests below index into the list, so a wrong count has to end the test here.
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0], form.File1->action());
    EXPECT_EQ(bar[0]->text(), "File  ");
    EXPECT_EQ(bar[1], form.About1->action());
    EXPECT_EQ(bar[1]->text(), "About");
    ASSERT_NE(bar[0]->menu(), nullptr);
    const QList<QAction*> all = bar[0]->menu()->actions();
    // The design's three items first; the additions follow after a separator,
    // and "Quit", after another, is the last of all.
    ASSERT_EQ(all.size(), 11);
    const QList<QAction*> list = all.mid(0, 3);
    EXPECT_EQ(list[0], form.ShowFileBuffer1->action());
    EXPECT_EQ(list[0]->text(), "Show File Buffer");
    EXPECT_EQ(list[1], form.Loadsettings1->action());
    EXPECT_EQ(list[1]->text(), "Load settings");
    EXPECT_EQ(list[2], form.Savesettings1->action());
    EXPECT_EQ(list[2]->text(), "Save settings");
    // The range stops at index 5 because entry 6, "Reconnect automatically", is ticked from the
    // start.
    for (QAction* action : all.mid(0, 6))
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    EXPECT_TRUE(all[3]->isSeparator());
    EXPECT_EQ(all[4], form.Recordmonitor1->action());
    EXPECT_EQ(all[4]->text(), "Record monitor to file...");
    EXPECT_TRUE(all[4]->isCheckable());
    EXPECT_EQ(all[5], form.Savescopepicture1->action());
    EXPECT_EQ(all[5]->text(), "Save scope picture...");
    // This entry is compared as the action itself, while its neighbours are menu items that are
    // asked for their action.
    EXPECT_EQ(all[6], form.Reconnect_auto);
    EXPECT_EQ(all[6]->text(), "Reconnect automatically");
    EXPECT_TRUE(all[6]->isCheckable());
    EXPECT_TRUE(all[6]->isChecked()); // ticked at start
    EXPECT_EQ(all[7], form.Openrecording1->action());
    EXPECT_EQ(all[7]->text(), "Open recording...");
    EXPECT_FALSE(all[7]->isCheckable());
    EXPECT_EQ(all[8], form.Tuningassistant1->action());
    EXPECT_EQ(all[8]->text(), "Tuning assistant...");
    EXPECT_FALSE(all[8]->isCheckable());
    EXPECT_TRUE(all[9]->isSeparator());
    EXPECT_EQ(all.last(), form.Quit1->action());
    EXPECT_EQ(all.last()->text(), "Quit");
    EXPECT_EQ(all.last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_FALSE(all.last()->isCheckable());

    // Chosen twice, "Show File Buffer" stays ticked. The other two open their
    // file dialogs (tests/settings).
    form.ShowFileBuffer1->action()->trigger();
    EXPECT_TRUE(form.ShowFileBuffer1->checked());
    EXPECT_TRUE(form.ShowFileBuffer1->action()->isChecked());
    // The second choice is what tells a plain tick from a toggle: a toggling item would be
    // unticked again after it.
    form.ShowFileBuffer1->action()->trigger();
    EXPECT_TRUE(form.ShowFileBuffer1->checked());
    EXPECT_TRUE(form.ShowFileBuffer1->action()->isChecked());
    EXPECT_FALSE(form.Loadsettings1->action()->isChecked());
    EXPECT_FALSE(form.Savesettings1->action()->isChecked());
    EXPECT_TRUE(form.ShowFileBuffer1->checked());
}

// A session whose status line grows: a long port name, the firmware line, a
// reconnect's and a recording's notes, a refusal in the drive's words.
void growTheStatusLine(Tmain& form, const std::function<void(Part, const QString&)>& after) {
    TStatus_line* line = form.Status_line;
    // Long enough to need more room than a window of 790 pixels has, together with the other
    // parts. It appears twice, in the link part and in the reconnect note.
    const QString longPort =
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0-axis-one-of-the-cabinet";
    const std::pair<Part, QString> steps[] = {
        {Part::Version, "Dunex Firmware  2.10 with a long build note of the maker's own kind"},
        {Part::Monitor, "Monitor running, 16.7 records/s"},
        {Part::Read, "Error reading parameter from drive: 4 of 8 values not read"},
        {Part::Recording,
         "Recording tavro-zedi-recording-2026-12-16-0941-axis-one.csv: 12345 rows"},
        {Part::Reconnect, "waiting for " + longPort + " to return"},
        {Part::Pending, "3 edited values not sent"},
        {Part::Note, "the drive refused threshold 250: ?range 0-200, the value stays pending"},
        {Part::Activity, "Writing parameters..."},
    };
    // The link part is filled first, through the port and the connected state, and is not among
    // the steps. The callback is therefore called for the eight other parts, each time with the
    // earlier ones still in place.
    line->Set_port(longPort);
    form.Show_connected();
    for (const auto& [part, text] : steps) {
        line->Set_part(part, text);
        // Lets the layout react to the new text before the callback measures anything. Without it,
        // a change in the window's width would go unnoticed until a later step.
        vcl::processMessages();
        after(part, text);
    }
}

TEST_F(MainWindow, TheStatusLineNeverWidensTheWindow) {
    showAndSettle();
    const int width = form.width();
    growTheStatusLine(form, [&](Part part, const QString& text) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(form.width(), width);
        // The current width alone is not enough. A minimum above it would force the window wider
        // at the next layout or resize, even if nothing has moved yet.
        EXPECT_LE(form.minimumSizeHint().width(), width);
        EXPECT_EQ(form.Status_line->Part_text(part), text); // whole, whatever is shown
    });
    form.resize(width, form.height()); // nothing asks for more: a resize stays
    ASSERT_TRUE(pumpUntil([&] { return form.width() == width; }));
}

// A part without the room shows its start and "…", whole in its tooltip, and
// whole again once the window has room (the parts' texts measured in the font).
TEST_F(MainWindow, AStatusPartWithoutRoomShowsItsStartAndIsWholeInItsTooltip) {
    showAndSettle();
    growTheStatusLine(form, [](Part, const QString&) {});
    TStatus_line* line = form.Status_line;
    int shortened = 0;
    for (int k = 0; k < TStatus_line::Part_count; ++k) {
        auto* label = line->findChild<QLabel*>(QStringLiteral("Status_part_%1").arg(k));
        ASSERT_NE(label, nullptr);
        const QString whole = line->Part_text(Part(k));
        // Parts without a text are left out, since an empty label would count as whole and says
        // nothing about shortening.
        if (whole.isEmpty()) continue;
        // A part that fits must have no tooltip, as it would merely repeat what can be read
        // already.
        if (label->text() == whole) {
            EXPECT_TRUE(label->toolTip().isEmpty()) << k;
            continue;
        }
        ++shortened;
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        // Removing the last character takes off the ellipsis, and what is left has to be the
        // beginning of the full text. "Monitor run…" would pass for "Monitor running, 16.7
        // records/s", while a text cut in the middle would not.
        EXPECT_TRUE(whole.startsWith(label->text().chopped(1))) << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), whole);
        EXPECT_LE(label->geometry().right(), line->width());
    }
    // Without this, a window in which every part happened to fit would pass without having tested
    // the shortened form.
    EXPECT_GT(shortened, 0);
    // With room again, the parts show whole.
    form.resize(3000, form.height());
    ASSERT_TRUE(pumpUntil([&] { return form.width() == 3000; }));
    auto* link = line->findChild<QLabel*>(QStringLiteral("Status_part_%1").arg(Part::Link));
    // The window reaches its new width before the label has to show its new text, so the text gets
    // a wait of its own.
    ASSERT_TRUE(pumpUntil([&] { return link->text() == line->Part_text(Part::Link); }));
    EXPECT_TRUE(link->toolTip().isEmpty());
}

// "Current Max" and "Idle current" show codes: their fields' tooltips say what
// the codes mean; the design's captions stay.
TEST_F(MainWindow, TheCurrentFieldsTellTheirCodesInAmpsAndPercent) {
    // Code 4 stands for 3.5 A. Divided by the largest current of 5.5 A that is 63.6 %, shown as 64
    // %. Idle code 2 is 50 % of the same 3.5 A, hence 1.75 A. Both tooltips are present from
    // construction on.
    EXPECT_EQ(form.CU->toolTip(), "Current code 4: 3.5 A, 64 % of the largest (5.5 A)");
    EXPECT_EQ(form.Cur_select->toolTip(), form.CU->toolTip());
    EXPECT_EQ(form.ID->toolTip(),
              "Idle current code 2: 50 % of the maximum current, 1.75 A of 3.5 A");
    EXPECT_EQ(form.Idle_sel->toolTip(), form.ID->toolTip());
    // The cases take both ends of the codes and one bad value on each side. With code 1 the idle
    // current is 25 % of 2 A, or 0.5 A; with code 7 and idle code 3 it is 75 % of 5.5 A, or 4.125
    // A. When the current code is no number, the idle text keeps its percentage and drops the
    // amps.
    const struct {
        const char* cu;
        const char* id;
        const char* current;
        const char* idle;
    } cases[] = {
        {"1", "1", "Current code 1: 2 A, 36 % of the largest (5.5 A)",
         "Idle current code 1: 25 % of the maximum current, 0.5 A of 2 A"},
        {"7", "3", "Current code 7: 5.5 A, 100 % of the largest (5.5 A)",
         "Idle current code 3: 75 % of the maximum current, 4.125 A of 5.5 A"},
        {"error", "2", "Current code error: none of the codes 1 to 7 (2 to 5.5 A)",
         "Idle current code 2: 50 % of the maximum current"},
        {"6", "0", "Current code 6: 4.75 A, 86 % of the largest (5.5 A)",
         "Idle current code 0: none of the codes 1 to 3 (25 to 75 %)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cu) + "/" + c.id);
        form.CU->setText(c.cu); // as a dump sets it
        form.ID->setText(c.id);
        EXPECT_EQ(form.CU->toolTip(), c.current);
        // Each box has to carry the same text as its field, since a user may point at either of
        // the two.
        EXPECT_EQ(form.Cur_select->toolTip(), c.current);
        EXPECT_EQ(form.ID->toolTip(), c.idle);
        EXPECT_EQ(form.Idle_sel->toolTip(), c.idle);
    }
    EXPECT_EQ(form.Label13->caption(), "Current Max");
    EXPECT_EQ(form.Cur_select->text(), "Amps");
    EXPECT_EQ(form.Label3->caption(), "Idle current");
}

// The click on the menu item does not return until the box is closed, so everything that happens
// meanwhile is done by a timer set up beforehand. That timer and the window's own run inside the
// event loop of the box.
TEST_F(MainWindow, AboutOpensTheBoxModallyWhileTheClockRuns) {
    TAboutBox box;
    // The window opens the box this pointer refers to, so the test can put its own box there and
    // watch it.
    form.AboutBox = &box;
    showAndSettle();

    // Minus one means that the box has not been seen open yet. If it never opens, the value stays
    // below 3 and the check at the end fails.
    int ticksSeen = -1;
    const QDeadlineTimer deadline(10000);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &box) return;
        if (ticksSeen < 0) {
            // Ticks from the time before the box was modal are thrown away once, so the three
            // counted below all fall into the time it was open.
            form.Talk_state.Tick_count = 0;
            ticksSeen = 0;
        }
        ticksSeen = form.Talk_state.Tick_count;
        // The deadline also leads to the click on OK. If the ticks stop, the box still closes
        // after ten seconds and the test fails at its check instead of waiting forever.
        if (ticksSeen >= 3 || deadline.hasExpired()) {
            poll.stop();
            box.OKButton->click();
        }
    });
    poll.start();
    form.About1->click(); // returns when OK closed the box
    EXPECT_GE(ticksSeen, 3);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(form.AboutBox, &box);
}

// Does without the fixture because the window has to be destroyed in the middle of the test, with
// the checks coming after it.
TEST(FormLifetime, ClosingWithAFieldBeingEditedIsClean) {
    // The window goes away while EL holds the focus with an unconverted
    // number: leaving the field must run while the window is still whole.
    auto form = std::make_unique<Tmain>();
    form->show();
    QApplication::setActiveWindow(form.get());
    form->EL->setFocus();
    // Focus arrives through events. If the window were destroyed before the field has it, leaving
    // the field would not be part of the destruction and the test would miss its case.
    ASSERT_TRUE(pumpUntil([&] { return form->EL->hasFocus(); }));
    form->EL->setText("30.4");
    int changes = 0;
    // Replaces the window's handler after the text was set, so that the setText above is not
    // counted. The counter is declared outside the window and is still there when the handler runs
    // during its destruction.
    form->EL->OnChange = [&](QObject*) { ++changes; };
    form.reset();
    EXPECT_EQ(changes, 1); // "30.4" became "30" as the field was left
}

// Tab moves through the controls in the order the design lists them, so the
// keyboard visits a group's fields together and reaches the drive's buttons
// only where the design puts them.
TEST_F(MainWindow, TabVisitsTheControlsInTheDesignsOrder) {
    // Maps a control's name to its row in the table, which serves as the expected position in the
    // tab order.
    std::map<QString, size_t> rank;
    for (size_t i = 0; i < std::size(designs); ++i)
        rank[QString::fromLatin1(designs[i].name)] = i;
    showAndSettle();
    QWidget* start = client();
    std::vector<QString> visited;
    // The focus chain is a ring, so the walk ends when it is back at the client area. It also
    // contains widgets that Tab skips, which are sorted out below.
    for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
        // A composite control's inner editor stands for its control.
        QWidget* named = w;
        // Climbs from the widget to the nearest ancestor that has a row in the table. The inner
        // line edit of a spin box thus counts as the spin box. If no ancestor has a row, the
        // pointer ends as null and the widget is skipped.
        while (named && !rank.count(named->objectName()))
            named = named->parentWidget();
        if (!named || !(w->focusPolicy() & Qt::TabFocus)) continue;
        // A composite control and its inner editor may follow each other in the chain and lead to
        // the same name. Such a repeat counts once, while a return to a control after another one
        // is recorded and fails the order check.
        if (visited.empty() || visited.back() != named->objectName())
            visited.push_back(named->objectName());
    }
    // The loop below would pass for an empty or very short list, so a fair number of visited
    // controls is required first.
    ASSERT_GT(visited.size(), 20u);
    // Each rank has to be strictly greater than the one before. Gaps are fine, because labels and
    // pictures have rows in the table but are not reached by Tab.
    for (size_t i = 1; i < visited.size(); ++i)
        EXPECT_LT(rank[visited[i - 1]], rank[visited[i]])
            << visited[i - 1].toStdString() << " before " << visited[i].toStdString();
}
