// Edit fields, spin edits and labels: text set by code applies only when it
// differs, change events for code and typing, the spin edit's text as its
// only state.
#include "vcl/Controls.h"
#include "vcl_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

using namespace vcltest;

namespace {

// The fixtures add nothing to Fixture; they only name the suites. Edit, SpinEdit and Label share
// their names with controls in vcl, so the tests write vcl:: in full, and pulling that whole
// namespace in would make these names ambiguous.
class Edit : public Fixture {};
class SpinEdit : public Fixture {};
class Label : public Fixture {};
// Both label fixtures are parameterised: WithShortcut gets the address of one switch of the label,
// and the test bodies pass GetParam() on as the on or off state they expect. Two fixtures keep the
// two switches apart, so that the glyph part can be off while the label still paints itself.
class LabelAsQLabel : public WithShortcut<&vcl::Label::setPaintsItself> {};
class LabelFromGlyphs : public WithShortcut<&vcl::Label::setDrawsFromGlyphs> {};

// Whether a caption is printable ASCII, which the label draws from glyphs.
bool printableAscii(const QString& caption) {
    // The range runs from the space up to 0x7e. An empty caption passes as well, since all_of
    // holds for no characters; the painting cases mark their empty row as not painted by the
    // label, so this does not matter there.
    return std::all_of(caption.begin(), caption.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// Declared ahead because the TEST_P bodies call both helpers before their definitions, which
// follow in a reopened unnamed namespace together with their long tables.
void fitsToTheSizeQLabelWouldGive(QWidget* host);
// |itself|: the label's own way is switched on; |glyphs|: its glyph part.
void paintsTheCaptionAsQLabelPaintsIt(QWidget* host, bool itself, bool glyphs);

// An edit field whose exit hook records the order of exit and conversion.
class ExitProbe : public vcl::Edit {
public:
    using vcl::Edit::Edit;
    // Not owned. It has to be set before the field can lose focus, since doExit() writes through
    // it without a check.
    QStringList* log = nullptr;

protected:
    // The base version is not called, so the log shows only when the hook runs and no conversion
    // touches the text.
    void doExit() override { *log << "doExit"; }
};

} // namespace

TEST_F(Edit, SameTextByCodeChangesNothingAtAll) {
    vcl::Edit edit(host(), "30");
    Counter changes;
    edit.OnChange = changes.handler();
    // Between the 3 and the 0, so the typed 5 gives "350" and leaves the cursor at 2. That is
    // neither end of the text, so a cursor that was moved would show.
    edit.setCursorPosition(1);
    edit.setModified(true);
    type(&edit, "5"); // "350": something to undo
    ASSERT_EQ(edit.text(), "350");
    ASSERT_EQ(changes.count, 1);

    edit.setText("350");
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(edit.cursorPosition(), 2); // plain QLineEdit::setText moves it to the end
    EXPECT_TRUE(edit.isModified());      // ... and clears this
    EXPECT_TRUE(edit.isUndoAvailable()); // ... and this

    // The counterpart: a text that differs goes through and fires exactly one change, from 1 to 2.
    edit.setText("40");
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(edit.text(), "40");
}

TEST_F(Edit, ChangeFiresForTypingAndCodeAndHandlersSeeNestedChanges) {
    vcl::Edit edit(host(), "");
    QStringList seen;
    // A handler that rewrites the text: the nested change runs inside it.
    edit.OnChange = [&](QObject*) {
        seen << edit.text();
        // The nested call ends by itself: the comparison is case-sensitive, so the inner run sees
        // "AB" and does not set the text again.
        if (edit.text() == "ab") edit.setText("AB");
        seen << "after:" + edit.text();
    };
    type(&edit, "ab");
    // Typing a logs "a" and "after:a". Typing b logs "ab", then setText runs the handler again
    // inside the first run, which logs "AB" and "after:AB". Only then does the outer run go on,
    // and it already reads the new text, hence the second "after:AB".
    EXPECT_EQ(seen, QStringList({"a", "after:a", "ab", "AB", "after:AB", "after:AB"}));
    EXPECT_EQ(edit.text(), "AB");
}

TEST_F(Edit, ExitFiresWhenTheOperatorLeavesNotWhenTheWindowIsDeactivated) {
    QStringList log;
    ExitProbe edit(host(), "1");
    edit.log = &log;
    edit.OnExit = [&](QObject*) { log << "OnExit"; };
    // The field has to be entered first; the focus-out events that follow differ only in their
    // reason, and the reason alone decides whether an exit is reported.
    focusIn(&edit);
    focusOut(&edit, Qt::ActiveWindowFocusReason);
    focusOut(&edit, Qt::PopupFocusReason);
    EXPECT_TRUE(log.isEmpty());
    focusOut(&edit, Qt::TabFocusReason);
    // One entry each shows that the two earlier focus losses left nothing pending, and that the
    // assigned handler runs before the hook.
    EXPECT_EQ(log, QStringList({"OnExit", "doExit"}));
}

// ---------------------------------------------------------------- SpinEdit

TEST_F(SpinEdit, ValueReadsTheIntegerInTheTextOrTheMinimum) {
    // Taken from the default locale, as the accepted separator depends on it; a fixed point would
    // fail where a comma is used.
    const QString separator = QLocale().decimalPoint();
    // The fallback of 30 differs from the starting value of 50, so a control that kept its last
    // good value instead of returning the minimum would fail.
    const struct {
        QString text;
        int value;
    } cases[] = {
        {"50", 50},
        {"+7", 7},
        {"-12", -12},
        {"700", 700}, // not clamped when read
        {"-", 30},
        {"+", 30},
        {"", 30},
        {"error", 30},
        {"1" + separator + "5", 30},
        {" 5", 30},
        {"5 ", 30},
        {"5-", 30},
        {"99999999999", 30}, // beyond the int range: no integer
        {"2147483647", 2147483647},
    };
    vcl::SpinEdit spin(host(), 30, 80, 50);
    for (const auto& c : cases) {
        // Text set by code passes no key filter, so even "error" stays in the field as it is.
        // Reading the value must not rewrite it either, which is why the text is compared as well.
        spin.setText(c.text);
        EXPECT_EQ(spin.text(), c.text);
        EXPECT_EQ(spin.value(), c.value) << c.text.toStdString();
    }
}

TEST_F(SpinEdit, SetValueClampsThenSetsTheTextOnlyWhenItDiffers) {
    vcl::SpinEdit spin(host(), 150, 600, 400);
    Counter changes;
    spin.OnChange = changes.handler();
    // The steps build on each other, and changes is the running total. Setting 100 clamps to 150
    // and counts one change; 20 then clamps to the same 150 and adds none. Likewise 601 after 700
    // stays at "600". INT_MIN makes sure that clamping copes with the end of the int range.
    const struct {
        int set;
        QString text;
        int changes;
    } steps[] = {
        {400, "400", 0}, {100, "150", 1}, {20, "150", 1},      {700, "600", 2},
        {601, "600", 2}, {599, "599", 3}, {INT_MIN, "150", 4},
    };
    for (const auto& s : steps) {
        spin.setValue(s.set);
        EXPECT_EQ(spin.text(), s.text) << s.set;
        EXPECT_EQ(changes.count, s.changes) << s.set;
    }

    // Equal bounds mean no range instead of a range with one value, so both a large and a negative
    // number pass unchanged.
    vcl::SpinEdit open(host(), 0, 0, 0); // minimum == maximum: no clamping at all
    open.setValue(12345);
    EXPECT_EQ(open.text(), "12345");
    open.setValue(-5);
    EXPECT_EQ(open.value(), -5);
}

TEST_F(SpinEdit, StepsGoFromTheValueReadAndAreAlwaysEnabled) {
    vcl::SpinEdit spin(host(), 30, 80, 79);
    Counter changes;
    spin.OnChange = changes.handler();
    // From 79 this step reaches the maximum of 80 and counts the single change; the next one
    // clamps 81 back to 80 and leaves the text alone.
    key(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.text(), "80");
    key(&spin, Qt::Key_Up); // at the bound: still enabled, clamps, no change
    EXPECT_EQ(spin.text(), "80");
    EXPECT_EQ(changes.count, 1);

    // Text that is no integer reads as the minimum of 30, so a step starts there: down gives 29,
    // clamped to 30, while up from "-" gives 31.
    spin.setText("error");
    key(&spin, Qt::Key_Down); // the minimum minus one, clamped
    EXPECT_EQ(spin.text(), "30");
    spin.setText("-");
    key(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.text(), "31");
    // 31 + 1000 is clamped to the maximum of 80.
    spin.stepBy(1000);
    EXPECT_EQ(spin.text(), "80");
    spin.setText("error");
    // "error" reads as 30, and ten steps up make 40.
    key(&spin, Qt::Key_PageUp); // a page is ten steps
    EXPECT_EQ(spin.text(), "40");
}

TEST_F(SpinEdit, KeyboardTakesSignsDigitsAndTheSeparatorAndBeepsOnTheRest) {
    const QString separator = QLocale().decimalPoint();
    vcl::SpinEdit spin(host(), 0, 200, 10);
    Counter changes;
    spin.OnChange = changes.handler();
    // The field is emptied so that the typed characters make up the whole text.
    spin.selectAll();
    key(&spin, Qt::Key_Delete);
    ASSERT_EQ(spin.text(), "");
    // The filter judges each character by itself and not the text they form: the second sign makes
    // this no number at all, yet it is taken without a beep.
    type(&spin, "-1" + separator + "5+");
    EXPECT_EQ(spin.text(), "-1" + separator + "5+");
    EXPECT_EQ(beeps_, 0);

    // Five refused keys follow: a, the space, Return, Enter and e. Each one beeps once and must
    // change neither the text nor the change count.
    const int before = changes.count;
    type(&spin, "a");
    key(&spin, Qt::Key_Space, " ");
    key(&spin, Qt::Key_Return, "\r");
    key(&spin, Qt::Key_Enter, "\r");
    type(&spin, "e");
    EXPECT_EQ(beeps_, 5);
    EXPECT_EQ(spin.text(), "-1" + separator + "5+");
    EXPECT_EQ(changes.count, before);

    // Backspace carries a control character as its text, so a filter that looked only for digits,
    // signs and the separator would refuse it. Here it removes the last plus sign.
    key(&spin, Qt::Key_Backspace, "\b"); // a control key other than Enter
    EXPECT_EQ(spin.text(), "-1" + separator + "5");
    EXPECT_EQ(beeps_, 5);
}

TEST_F(SpinEdit, TextFromAnInputMethodIsFilteredLikeKeys) {
    vcl::SpinEdit spin(host(), 0, 200, 10);
    // Puts the cursor behind "10", so that the accepted 5 makes "105". The input method events
    // themselves go to the spin edit and not to its inner line edit.
    spin.findChild<QLineEdit*>()->setCursorPosition(2);
    QInputMethodEvent letters;
    letters.setCommitString("a");
    QApplication::sendEvent(&spin, &letters);
    EXPECT_EQ(spin.text(), "10");
    EXPECT_EQ(beeps_, 1);
    QInputMethodEvent digits;
    digits.setCommitString("5");
    QApplication::sendEvent(&spin, &digits);
    EXPECT_EQ(spin.text(), "105");
    EXPECT_EQ(beeps_, 1);
}

TEST_F(SpinEdit, PastedTextIsTakenWhole) {
    vcl::SpinEdit spin(host(), 0, 200, 10);
    spin.selectAll();
    // Typed as keys, x and y would be refused. A paste does not pass that filter, so all three
    // characters arrive, and as they form no integer the value reads as the minimum, 0.
    QGuiApplication::clipboard()->setText("x7y");
    // Ctrl+V comes with the control character 0x16 as its text, which must not count as a refused
    // character and beep.
    key(&spin, Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
    EXPECT_EQ(spin.text(), "x7y");
    EXPECT_EQ(spin.value(), 0);
    EXPECT_EQ(beeps_, 0);
}

TEST_F(SpinEdit, LeavingMendsAnIntegerOutOfRangeAndLeavesOtherText) {
    const QString separator = QLocale().decimalPoint();
    // Only text that reads as an integer is mended: 700 becomes 600, and -3 becomes 150, with one
    // change each. The bound 600 itself is in range and stays. Empty or unreadable text also
    // stays, although its value reads as 150.
    const struct {
        QString text;
        QString after;
        int changes;
    } cases[] = {
        {"700", "600", 1},     {"100", "150", 1},
        {"-3", "150", 1},      {"600", "600", 0},
        {"-", "-", 0},         {"", "", 0},
        {"error", "error", 0}, {"1" + separator + "5", "1" + separator + "5", 0},
    };
    for (const auto& c : cases) {
        vcl::SpinEdit spin(host(), 150, 600, 400);
        // Set before the handler is attached, so the change it causes is not counted.
        spin.setText(c.text);
        Counter changes;
        spin.OnChange = changes.handler();
        focusIn(&spin);
        focusOut(&spin, Qt::ActiveWindowFocusReason); // the window lost focus: not left
        EXPECT_EQ(spin.text(), c.text);
        // A real departure, in contrast to the deactivated window above: now the text is mended.
        focusOut(&spin, Qt::MouseFocusReason);
        EXPECT_EQ(spin.text(), c.after) << c.text.toStdString();
        EXPECT_EQ(changes.count, c.changes) << c.text.toStdString();
    }
}

// ---------------------------------------------------------------- Label

TEST_F(Label, CaptionIsPlainTextSetOnlyWhenItDiffersAndTheLabelGrowsRight) {
    vcl::Label label(host(), "Volt_lab");
    // The position is set away from the origin so that a label growing to the left or upwards
    // would show in pos().
    label.move(20, 30);
    const int narrow = label.width();
    // The tags must come back literally and count towards the width; read as markup they would
    // vanish from the display.
    label.setCaption("<b>Not Connected, a longer text</b>");
    EXPECT_EQ(label.caption(), "<b>Not Connected, a longer text</b>");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_GT(label.width(), narrow);
    EXPECT_EQ(label.pos(), QPoint(20, 30));

    const QSize before = label.size();
    vcl::setFont(&label, "Liberation Sans", 18, false); // a larger font: the label fits it
    EXPECT_GT(label.width(), before.width());
    EXPECT_GT(label.height(), before.height());

    label.setAutoSize(false);
    // With auto-size off the label keeps the size given by hand, also when a different caption
    // follows.
    label.resize(10, 13);
    label.setCaption("<b>Not Connected, a longer text</b>"); // same text: nothing moves
    label.setCaption("x");
    EXPECT_EQ(label.size(), QSize(10, 13));
}

// A label fitting itself to its caption takes the size QLabel would give
// the same caption with the same font, margins and alignment.
TEST_P(LabelAsQLabel, FitsToTheSizeQLabelWouldGiveTheCaption) {
    fitsToTheSizeQLabelWouldGive(host());
}

TEST_P(LabelFromGlyphs, FitsToTheSizeQLabelWouldGiveTheCaption) {
    fitsToTheSizeQLabelWouldGive(host());
}

// The label paints its caption from a layout it keeps or from its font's
// glyphs; the picture must be the one QLabel paints with the same settings,
// pixel for pixel. Each label has painted another caption first, then this
// one in another font, so a layout kept from before a change would show;
// and it paints the caption twice, so that glyphs copied from the first
// paint show too.
TEST_P(LabelAsQLabel, PaintsTheCaptionAsQLabelPaintsIt) {
    // Both expectations follow the one parameter: switched off, the label must use neither its
    // layout nor the glyphs and leave the painting to QLabel.
    paintsTheCaptionAsQLabelPaintsIt(host(), GetParam(), GetParam());
}

TEST_P(LabelFromGlyphs, PaintsTheCaptionAsQLabelPaintsIt) {
    // The label's own painting is expected in both rows. Only the glyph part varies, so the row
    // with it off covers the kept layout for plain ASCII captions too.
    paintsTheCaptionAsQLabelPaintsIt(host(), true, GetParam());
}

// Each suite runs once for every row of shortcutRows(), with shortcutRowName giving the test
// names.
INSTANTIATE_TEST_SUITE_P(Shortcut, LabelAsQLabel, shortcutRows(), shortcutRowName);
INSTANTIATE_TEST_SUITE_P(Shortcut, LabelFromGlyphs, shortcutRows(), shortcutRowName);

namespace {

void fitsToTheSizeQLabelWouldGive(QWidget* host) {
    // The captions cover what a measurement of one's own easily gets wrong: no text at all,
    // leading, doubled and trailing spaces, ampersands, which need the treatment QLabel gives
    // them, and right-to-left letters mixed with digits.
    const QStringList captions = {"",
                                  "0",
                                  " 0000",
                                  "-1234",
                                  "Connected ok",
                                  "Dunex Firmware  V1.07",
                                  "For Windows ",
                                  "A&B && C",
                                  "WRITTEN BY THE LOGIC 0123456789",
                                  "\u05d0\u05d1 12"};
    const struct {
        const char* name;
        int pointSize;
        bool bold;
        int margin;
        // In the order left, top, right, bottom. The row with margins uses four different values,
        // so that swapped sides would show.
        QMargins around;
        Qt::Alignment alignment;
        bool wordWrap;
        QString styleSheet = {};
    } looks[] = {
        {"8 pt", 8, false, 0, {}, Qt::AlignLeft | Qt::AlignVCenter, false},
        {"18 pt", 18, false, 0, {}, Qt::AlignLeft | Qt::AlignVCenter, false},
        {"10 pt bold, margins",
         10,
         true,
         3,
         {1, 2, 12, 0},
         Qt::AlignLeft | Qt::AlignVCenter,
         false},
        {"right, centred", 8, false, 0, {}, Qt::AlignRight | Qt::AlignBottom, false},
        {"centred", 8, false, 0, {}, Qt::AlignCenter, false},
        {"wrapping", 8, false, 0, {}, Qt::AlignLeft | Qt::AlignVCenter, true},
        {"style sheet padding",
         8,
         false,
         0,
         {},
         Qt::AlignLeft | Qt::AlignVCenter,
         false,
         "padding: 3px 6px"},
    };
    for (const auto& look : looks) {
        for (const QString& caption : captions) {
            SCOPED_TRACE(std::string(look.name) + ": '" + caption.toStdString() + "'");
            // A new pair for each caption, so no size or layout carries over. Both have the same
            // parent and inherit the same settings from it.
            vcl::Label label(host);
            QLabel plain(host);
            plain.setTextFormat(Qt::PlainText);
            // The cast gives both list entries the same pointer type, without which the loop's
            // list has no deducible type. One loop for both labels keeps their settings equal.
            for (QLabel* l : {static_cast<QLabel*>(&label), &plain}) {
                vcl::setFont(l, "Liberation Sans", look.pointSize, look.bold);
                l->setMargin(look.margin);
                l->setContentsMargins(look.around);
                l->setAlignment(look.alignment);
                l->setWordWrap(look.wordWrap);
                l->setStyleSheet(look.styleSheet);
            }
            label.setCaption(caption);
            plain.setText(caption);
            // The hint is compared before the label is fitted again, so a wrong hint and a wrong
            // fit fail separately.
            EXPECT_EQ(label.sizeHint(), plain.sizeHint());
            label.setAutoSize(true); // fits again after the margins set above
            EXPECT_EQ(label.size(), plain.sizeHint());
        }
    }
}

void paintsTheCaptionAsQLabelPaintsIt(QWidget* host, bool itself, bool glyphs) {
    // Sizes in pixels keep the glyphs independent of the screen's resolution, which point sizes
    // would bring in.
    const auto px = [](int pixels, bool bold) {
        QFont font("Liberation Sans");
        font.setPixelSize(pixels);
        font.setBold(bold);
        return font;
    };
    // The rows name their fields, and C++ wants them in the order declared here, so moving a field
    // means reordering the rows. A field left out takes the default given here.
    const struct {
        const char* name;
        QString caption;
        QFont font;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        int margin = 0;
        QMargins around = {};
        QSize size = {}; // none: the label fits itself to the caption
        bool enabled = true;
        QColor colour = {};          // none: the palette's own window text
        QString styleSheet = {};     // the labels' own
        QString parentSheet = {};    // their parent's: it applies to them as well
        const char* style = nullptr; // none: the application's (Fusion)
        // False where the label must leave the painting to QLabel: an empty caption, a style sheet
        // of its own or of its parent, even one that addresses only other widgets, and a disabled
        // label in the Windows style. The pictures must match there as well.
        bool itself = true;          // with the shortcut on, the label paints the caption
    } cases[] = {
        // clang-format off
        {.name = "auto-sized, 24 px", .caption = "-1234", .font = px(24, false)},
        {.name = "auto-sized, leading spaces", .caption = " 0000", .font = px(11, true)},
        {.name = "auto-sized, trailing space", .caption = "For Windows ", .font = px(13, false)},
        {.name = "ampersand", .caption = "A&B && C", .font = px(11, false)},
        {.name = "top left", .caption = "Enc", .font = px(24, false),
         .alignment = Qt::AlignLeft | Qt::AlignTop, .size = {90, 40}},
        {.name = "right, bottom", .caption = "Step 12", .font = px(11, true),
         .alignment = Qt::AlignRight | Qt::AlignBottom, .size = {90, 40}},
        {.name = "centred", .caption = "Error", .font = px(13, true),
         .alignment = Qt::AlignCenter, .size = {91, 41}},
        {.name = "right, trailing space", .caption = "For Windows ", .font = px(11, false),
         .alignment = Qt::AlignRight, .size = {120, 20}},
        {.name = "margins", .caption = "Volt", .font = px(13, false),
         .alignment = Qt::AlignRight | Qt::AlignVCenter, .margin = 3, .around = {1, 2, 12, 0},
         .size = {90, 40}},
        {.name = "margins, auto-sized", .caption = "Volt", .font = px(13, true),
         .alignment = Qt::AlignLeft | Qt::AlignBottom, .margin = 2, .around = {4, 1, 0, 3}},
        {.name = "disabled", .caption = "Not Connected", .font = px(11, false), .enabled = false},
        {.name = "palette colour", .caption = "12345", .font = px(24, false),
         .colour = QColor(0, 128, 0)},
        {.name = "disabled with a colour", .caption = "12345", .font = px(24, false),
         .alignment = Qt::AlignCenter, .size = {90, 30}, .enabled = false,
         .colour = QColor(0, 0, 128)},
        {.name = "empty", .caption = "", .font = px(11, false), .size = {40, 15},
         .itself = false},
        {.name = "wider than the label", .caption = "Dunex Firmware  V1.07",
         .font = px(24, false), .size = {60, 14}},
        {.name = "wider than the contents: clipped", .caption = "WRITTEN BY THE LOGIC",
         .font = px(13, true), .alignment = Qt::AlignRight, .margin = 1, .size = {50, 30}},
        {.name = "right-to-left", .caption = "\u05d0\u05d1 12", .font = px(24, false)},
        {.name = "right-to-left, left-aligned", .caption = "\u05d0\u05d1 12 ",
         .font = px(13, false), .alignment = Qt::AlignLeft, .size = {120, 30}},
        {.name = "right-to-left, centred", .caption = "\u05d0\u05d1\u05d2", .font = px(11, true),
         .alignment = Qt::AlignCenter, .size = {61, 20}},
        {.name = "style sheet colour", .caption = "Connected", .font = px(13, false),
         .styleSheet = "color: #804000", .itself = false},
        {.name = "style sheet padding, disabled", .caption = "Not Connected",
         .font = px(11, false), .enabled = false, .styleSheet = "padding: 2px 5px",
         .itself = false},
        {.name = "parent's style sheet", .caption = "12345", .font = px(24, false),
         .parentSheet = "QLabel { color: #004080 }", .itself = false},
        {.name = "parent's style sheet for other widgets", .caption = "12345",
         .font = px(24, false), .parentSheet = "QPushButton { color: #004080 }",
         .itself = false},
        {.name = "another style", .caption = "Volt", .font = px(13, false), .style = "Windows"},
        {.name = "disabled, another style", .caption = "Not Connected", .font = px(11, false),
         .enabled = false, .style = "Windows", .itself = false}, // etched: QLabel draws it
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": '" + c.caption.toStdString() + "'");
        // setStyle() does not take ownership. The style is declared before the parent and the
        // labels so that it is destroyed after them.
        const std::unique_ptr<QStyle> style(c.style ? QStyleFactory::create(c.style) : nullptr);
        // The factory returns null for a style it does not know. The assertion leaves the whole
        // function, so the remaining cases do not run. The name is streamed only on failure, when
        // it cannot be null.
        ASSERT_TRUE(style || !c.style) << "no style " << c.style;
        // Each case has its own parent to carry the parent's style sheet, so that it reaches both
        // labels and does not last into the next case.
        QWidget parent(host);
        parent.setStyleSheet(c.parentSheet);
        vcl::Label label(&parent, "88888");
        QLabel plain(&parent);
        plain.setTextFormat(Qt::PlainText);
        if (style) {
            label.setStyle(style.get());
            plain.setStyle(style.get());
        }
        // grab() paints a widget that was never shown. The first one makes the label paint
        // "88888", the second the real caption, still in the old font.
        label.grab();
        label.setCaption(c.caption);
        label.grab();
        // From here on the label has a painted caption that the settings below make out of date.
        // Its text does not change any more, so noticing the new font, alignment or margins is up
        // to the label.
        for (QLabel* l : {static_cast<QLabel*>(&label), &plain}) {
            l->setFont(c.font);
            l->setAlignment(c.alignment);
            l->setMargin(c.margin);
            l->setContentsMargins(c.around);
            l->setEnabled(c.enabled);
            l->setStyleSheet(c.styleSheet);
            if (c.colour.isValid()) {
                QPalette p = l->palette();
                p.setColor(QPalette::Active, QPalette::WindowText, c.colour);
                p.setColor(QPalette::Inactive, QPalette::WindowText, c.colour);
                // The disabled colour is made lighter than the other two, so a label that picked
                // the wrong colour group would differ in its pixels.
                p.setColor(QPalette::Disabled, QPalette::WindowText, c.colour.lighter(170));
                l->setPalette(p);
            }
        }
        // For the label this is the caption it already has, so it cannot be what refreshes a stale
        // layout; the plain label gets its text here for the first time.
        label.setCaption(c.caption);
        plain.setText(c.caption);
        // A default QSize is invalid and therefore counts as empty, which selects the auto-sized
        // way.
        if (c.size.isEmpty()) {
            label.setAutoSize(true); // fits again after the margins set above
        } else {
            label.setAutoSize(false);
            label.resize(c.size);
        }
        // Follows the label's final size, fitted or fixed, so the two pictures can be compared
        // pixel by pixel.
        plain.resize(label.size());
        // Checked before the pictures, since a label that quietly left everything to QLabel would
        // match it in each pixel and prove nothing.
        EXPECT_EQ(label.paintsItself(), itself && c.itself);
        // Glyphs need both switches, a case the label paints itself, and printable ASCII. The
        // right-to-left rows, for instance, expect the label to paint itself but without glyphs.
        EXPECT_EQ(label.drawsFromGlyphs(),
                  itself && glyphs && c.itself && printableAscii(c.caption));
        const QImage theirs = plain.grab().toImage();
        for (int paint = 0; paint < 2; ++paint) {
            const QImage ours = label.grab().toImage();
            // Stops here on different sizes, because the loops read both pictures at the same
            // coordinates.
            ASSERT_EQ(ours.size(), theirs.size());
            int differ = 0;
            int inked = 0; // pixels not of the background: a caption was drawn at all
            QPoint first(-1, -1);
            for (int y = 0; y < ours.height(); ++y) {
                for (int x = 0; x < ours.width(); ++x) {
                    // Counts each differing pixel, but the old value of the counter is 0 only at
                    // the first one, whose place is kept for the message.
                    if (ours.pixel(x, y) != theirs.pixel(x, y) && differ++ == 0)
                        first = QPoint(x, y);
                    // The top left pixel of QLabel's picture stands for the background.
                    if (theirs.pixel(x, y) != theirs.pixel(0, 0)) ++inked;
                }
            }
            EXPECT_EQ(differ, 0) << "paint " << paint << ": first at " << first.x() << ","
                                 << first.y() << " of " << ours.width() << "x" << ours.height();
            // Two blank pictures would be equal too, so a caption has to leave ink, and an empty
            // one must leave none.
            EXPECT_EQ(inked > 0, !c.caption.isEmpty());
        }
    }
}

} // namespace

TEST_F(Label, ClickFiresOnAPressAndReleaseOnTheLabel) {
    vcl::Label label(host(), "Not Connected");
    Counter clicks;
    label.OnClick = clicks.handler();
    click(&label);
    EXPECT_EQ(clicks.count, 1);
    // A release outside the label is no click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), label.mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The press lands inside the label and starts a possible click. The release is sent to the
    // same label but lies at x = -50, left of its edge, so the count must stay at 1.
    QApplication::sendEvent(&label, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-50, 2),
                        label.mapToGlobal(QPointF(-50, 2)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&label, &release);
    EXPECT_EQ(clicks.count, 1);
}
