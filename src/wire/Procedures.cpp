#include "wire/Procedures.h"

#include "wire/Monitor_record.h"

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

bool Is_set_answer(std::string_view Clean) {
    return !Clean.empty() && !Decode_monitor_record(std::string(Clean)).Is_record;
}

uint64_t TReply_wait::Expect(char Letter, std::string Value) {
    // Not the empty line's any more: this command's answer is its own.
    Empty_line_due_ = false;
    if (Due_.size() >= Due_kept) Due_.pop_front();
    Due_.push_back({Letter, std::move(Value), Next_id_});
    return Next_id_++;
}

void TReply_wait::Expect_empty_line_answer() {
    // A drive that has never answered leaves every command due: what it
    // left unanswered before this update is not looked for any more.
    if (!Confirms_) Due_.clear();
    Empty_line_due_ = true;
}

void TReply_wait::Forget() {
    Due_.clear();
    Empty_line_due_ = false;
}

void TReply_wait::New_connection() {
    Forget();
    Confirms_ = false;
}

std::optional<TSet_reply> TReply_wait::Take(std::string_view Clean) {
    if (!Is_set_answer(Clean)) return std::nullopt;
    if (Due_.empty()) {
        if (Empty_line_due_) Confirms_ = true;
        Empty_line_due_ = false;
        return std::nullopt;
    }
    TDue Due = std::move(Due_.front());
    Due_.pop_front();
    Confirms_ = true;
    return TSet_reply{Due.Letter, std::move(Due.Value), std::string(Clean), Is_refusal(Clean),
                      Due.Id};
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
