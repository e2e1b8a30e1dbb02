// The integer field: the text conversion as a table, and the field's
// behaviour when it is left or asked for its value.
#include "window/Intedit.h"

#include <QApplication>
#include <QFocusEvent>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Expected outcome for one input; shown is checked for failing rows too, where the field must read
// "error".
struct ConversionCase {
    const char* text;
    bool ok;
    // Compared only when ok is true, so the 0 in failing rows is a filler and asserts nothing.
    int64_t value;
    const char* shown; // the field's text afterwards
};

// Named because the literal cannot be written directly: the minus would apply to
// 9223372036854775808, which does not fit in int64_t.
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// Halves round to the even neighbour: 4.5 gives 4 but 5.5 gives 6, and -3.5 gives -4. Leading
// spaces are accepted, while a trailing space or a leading tab fails. 9223372036854774784 is 2^63
// - 1024, the largest double below 2^63; 9223372036854775808 is 2^63 itself, one past the int64_t
// maximum, and must fail.
const ConversionCase conversionCases[] = {
    {"30", true, 30, "30"},
    {" 12", true, 12, "12"},
    {"   -7", true, -7, "-7"},
    {"+7", true, 7, "7"},
    {"1e3", true, 1000, "1000"},
    {"1E2", true, 100, "100"},
    {"2.5e1", true, 25, "25"},
    {"4.5", true, 4, "4"},
    {"5.5", true, 6, "6"},
    {"2.5", true, 2, "2"},
    {"3.5", true, 4, "4"},
    {"-2.5", true, -2, "-2"},
    {"-3.5", true, -4, "-4"},
    {"30.4", true, 30, "30"},
    {"30.6", true, 31, "31"},
    {"-0.4", true, 0, "0"},
    {".5", true, 0, "0"},
    {"5.", true, 5, "5"},
    {"007", true, 7, "7"},
    {"1e-400", true, 0, "0"},                    // too small for a double: zero, not an error
    {"0.01e-9223372036854775808", true, 0, "0"}, // the digits' power added to the widest exponent
    {"1e18", true, 1000000000000000000, "1000000000000000000"},
    {"-9223372036854775808", true, int64Min, "-9223372036854775808"},
    {"9223372036854774784", true, 9223372036854774784, "9223372036854774784"},
    // Not a number: "error" and no value.
    {"", false, 0, "error"},
    {"abc", false, 0, "error"},
    {"error", false, 0, "error"},
    {"12abc", false, 0, "error"},
    {"12 ", false, 0, "error"},
    {"1 2", false, 0, "error"},
    {"1e", false, 0, "error"},
    {"1e+", false, 0, "error"},
    {"+", false, 0, "error"},
    {"-", false, 0, "error"},
    {".", false, 0, "error"},
    {"1.2.3", false, 0, "error"},
    {"3,5", false, 0, "error"},
    {"0x10", false, 0, "error"},
    {"0x1p3", false, 0, "error"},
    {"\t5", false, 0, "error"},
    {"inf", false, 0, "error"},
    {"-inf", false, 0, "error"},
    {"Infinity", false, 0, "error"},
    {"nan", false, 0, "error"},
    {"NAN", false, 0, "error"},
    // Beyond the 64-bit range after rounding.
    {"1e400", false, 0, "error"},
    {"-1e400", false, 0, "error"},
    {"31343e9223372036854775807", false, 0, "error"},
    {"9.3e18", false, 0, "error"},
    {"-9.3e18", false, 0, "error"},
    {"9223372036854775808", false, 0, "error"},
    {"1e19", false, 0, "error"},
};

} // namespace

TEST(IntConversion, TableOfTexts) {
    for (const ConversionCase& c : conversionCases) {
        // The rows share the same checks, so the trace puts the row's text into a failure message.
        SCOPED_TRACE(c.text);
        const Int_conversion result = Convert_int_text(QString::fromLatin1(c.text));
        EXPECT_EQ(result.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(result.value, c.value);
        }
        EXPECT_EQ(result.text, QString::fromLatin1(c.shown));
        // The longest int64_t text is 20 characters, a sign and 19 digits, so the bound leaves
        // room.
        EXPECT_LE(result.text.size(), 30);
    }
}

// Unicode classes these characters as digits, so a conversion that relied on that class would
// accept them. They stay out of the table because its texts are read as Latin-1, which cannot hold
// them.
TEST(IntConversion, NonAsciiDigitsAreNotANumber) {
    EXPECT_FALSE(Convert_int_text(QString::fromUtf8("\u0661\u0662")).ok); // Arabic-Indic 12
    EXPECT_FALSE(Convert_int_text(QString::fromUtf8("\uFF11\uFF12")).ok); // full-width 12
}

// The members are widgets, so a QApplication must exist before a test of this fixture is
// constructed.
class IntEdit : public ::testing::Test {
protected:
    void SetUp() override {
        // Set after the field is built, so the initial "30" is not counted.
        field.OnChange = [this](QObject*) { ++changes; };
    }
    void leave() {
        // sendEvent delivers before it returns, so the event can live on the stack and the result
        // can be checked at once. No window has to be shown or focused.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&field, &out);
    }
    // Must stay above field, which takes its address. Members are destroyed in reverse order, so
    // field is gone before parent deletes its remaining children.
    QWidget parent;
    Int_edit field{&parent, "30"};
    int changes = 0;
};

TEST_F(IntEdit, StartsWithZeroUntilConverted) {
    EXPECT_EQ(field.Out_int, 0);
    EXPECT_EQ(field.text(), "30");
}

TEST_F(IntEdit, SameTextFiresNoChange) {
    EXPECT_EQ(field.Get_int(), 30);
    EXPECT_EQ(field.text(), "30");
    EXPECT_EQ(changes, 0);
}

TEST_F(IntEdit, GetIntRewritesTheTextOnce) {
    field.setText(" 12");
    // Drops whatever setText counted, so the 1 expected below is the rewrite alone.
    changes = 0;
    EXPECT_EQ(field.Get_int(), 12);
    EXPECT_EQ(field.text(), "12");
    EXPECT_EQ(changes, 1);

    field.setText("1e3");
    changes = 0;
    EXPECT_EQ(field.Get_int(), 1000);
    EXPECT_EQ(field.text(), "1000");
    EXPECT_EQ(changes, 1);
}

TEST_F(IntEdit, LeavingConvertsAndFiresOneMoreChange) {
    int exits = 0;
    // The field outlives exits, so this handler must not run after the test body returns.
    field.OnExit = [&](QObject*) { ++exits; };
    field.setText("30.4");
    changes = 0;
    leave();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(field.text(), "30");
    EXPECT_EQ(field.Out_int, 30);
    EXPECT_EQ(changes, 1);

    leave(); // 30 already shown: nothing changes
    EXPECT_EQ(changes, 1);
}

TEST_F(IntEdit, TextThatIsNotANumberBecomesError) {
    field.setText("abc");
    EXPECT_EQ(field.Get_int(), Int_edit_error);
    EXPECT_EQ(field.text(), "error");
    changes = 0;
    // The literal pins the number behind Int_edit_error, so changing the constant fails here.
    EXPECT_EQ(field.Get_int(), -1111111); // "error" fails again, quietly
    EXPECT_EQ(field.text(), "error");
    EXPECT_EQ(changes, 0);

    field.setText("1e400");
    leave();
    EXPECT_EQ(field.text(), "error");
    EXPECT_EQ(field.Out_int, -1111111);
}

// The text keeps the full 64-bit number while the result wraps: 4294967297 is 2^32 + 1 and gives
// 1, 2^31 gives the int32_t minimum, and -2^31 - 1 gives the maximum.
TEST_F(IntEdit, OutIntKeepsTheLow32Bits) {
    field.setText("4294967297");
    EXPECT_EQ(field.Get_int(), 1);
    EXPECT_EQ(field.text(), "4294967297");
    field.setText("2147483648");
    EXPECT_EQ(field.Get_int(), std::numeric_limits<int32_t>::min());
    field.setText("-2147483649");
    EXPECT_EQ(field.Get_int(), std::numeric_limits<int32_t>::max());
}

TEST_F(IntEdit, ChangeHandlerSeesTheNewText) {
    QString seen;
    // Replaces the counting handler from SetUp. A handler called before the rewrite would leave
    // "7.5" in seen; 7.5 is a half and goes to the even 8.
    field.OnChange = [&](QObject*) { seen = field.text(); };
    field.setText("7.5");
    field.Get_int();
    EXPECT_EQ(seen, "8");
}
