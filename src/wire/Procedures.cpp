#include "wire/Procedures.h"

namespace wire {

const std::vector<TPaced_step>& Connect_exchange() {
    // Made at its first use, when the line texts it copies surely exist.
    static const std::vector<TPaced_step> Steps = {
        {{}, 5},        // the drive's time after the port has opened
        {Wake_line, 4}, // the answers to the wake lines are only logged
        {Wake_line, 4},
        {Version_query, 5, true}, // from here on a line is the version reply
    };
    return Steps;
}

void TReply_wait::Expect(char Letter, std::string Value) {
    Letter_ = Letter;
    Value_ = std::move(Value);
}

std::optional<TSet_reply> TReply_wait::Take(std::string_view Clean) {
    if (Letter_ == 0 || Clean.empty()) return std::nullopt;
    TSet_reply Reply{Letter_, std::move(Value_), std::string(Clean), Is_refusal(Clean)};
    Forget();
    return Reply;
}

std::string Firmware_caption(std::string_view Line) {
    if (Line.size() < Version_reply_min) return {};
    std::string Caption(Firmware_prefix);
    const std::size_t Start = Caption.size();
    Caption += Line;
    for (std::size_t I = 0; I < Version_blanked && I < Line.size(); ++I)
        Caption[Start + I] = ' ';
    return Caption;
}

std::string Firmware_note(std::string_view Caption) {
    std::string Note;
    bool Blank = false;
    for (const char C : Caption) {
        if (C == ' ') {
            Blank = !Note.empty();
            continue;
        }
        if (Blank) Note += ' ';
        Blank = false;
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte < 0x80) {
            Note += C;
        } else { // Latin-1 as UTF-8: two bytes
            Note += static_cast<char>(0xC0 | (Byte >> 6));
            Note += static_cast<char>(0x80 | (Byte & 0x3F));
        }
    }
    return Note;
}

std::vector<TSet_value> Plan_update(const TSettings& Drive, const TSettings& File) {
    std::vector<TSet_value> Sets;
    for (const TSetting_value& V : Settings_values)
        if (V.Letter != 0 && File.*V.Field != Drive.*V.Field)
            Sets.push_back({V.Letter, File.*V.Field, V.Name});
    return Sets;
}

std::vector<TPaced_step> Update_exchange(const std::vector<TSet_value>& Sets,
                                         const std::string& Config_bits) {
    std::vector<TPaced_step> Steps{{{}, Update_wait}, {Empty_line, Update_wait}};
    for (const TSet_value& Set : Sets)
        Steps.push_back({Set_command(Set.Letter, Set.Value), Reply_wait});
    Steps.push_back({Flags_command(Config_bits), Update_wait});
    return Steps;
}

} // namespace wire
