#pragma once
// Int_edit: a one-line field that holds an integer. Whatever the operator
// types (a fraction, an exponent) is turned into a whole number when the
// field is left or its value is asked for.
#include "vcl/Controls.h"

#include <QString>
#include <cstdint>

// The integer a failed conversion stands for.
constexpr int32_t Int_edit_error = -1111111;

// Result of converting a field's text: ok false for text that is not a
// number; value the rounded number (ok only); text what the field shows after.
struct Int_conversion {
    bool ok = false;
    int64_t value = 0;
    QString text;
};

// The conversion on its own, free of any widget (tests and fuzzers call it).
// Accepts leading blanks, an optional sign, digits with an optional point and
// fraction, and an optional exponent; nothing may follow. Rounds halves to
// the even neighbour. A number whose rounded value leaves the 64-bit range
// counts as not a number, as do "inf" and "nan" texts.
Int_conversion Convert_int_text(const QString& Text);

class Int_edit : public vcl::Edit {
    Q_OBJECT
public:
    Int_edit(QWidget* Parent, const QString& Text);

    // The integer of the last conversion; Int_edit_error after a failed one.
    int32_t Out_int = 0;

    // Converts the text now (without the exit handling) and returns Out_int.
    int32_t Get_int();

    // The integer the text converts to, leaving the text and Out_int alone;
    // false for a text that is not a number or a number beyond 32 bits.
    bool Read_int32(int32_t& Value) const;

protected:
    void doExit() override;

private:
    void Convert();
};
