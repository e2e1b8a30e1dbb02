/*
 * Escapes bytes into printable ASCII, doubling the backslash so that escapes stay unambiguous.
 */
#include "wire/Lines.h"

namespace wire {

std::string Visible(std::string_view Bytes) {
    static const char Hex[] = "0123456789abcdef";
    std::string Out;
    Out.reserve(Bytes.size());
    for (const char C : Bytes) {
        // Unsigned, so that byte 0x9b picks digits 9 and 11; a negative char would index before
        // Hex.
        const auto U = static_cast<unsigned char>(C);
        if (C == '\n')
            Out += "\\n";
        else if (C == '\r')
            Out += "\\r";
        else if (C == '\\')
            Out += "\\\\";
        else if (U < 32 || U >= 127) {
            Out += "\\x";
            Out += Hex[U >> 4];
            Out += Hex[U & 15];
        } else
            Out += C;
    }
    return Out;
}

} // namespace wire
