// Received lines through the main window's reply intake
// (ComPort1ReceiveCallBack) in each of its reply modes: the version reply,
// the monitor record with the scope behind it, and the parameter dump with
// the fields it fills.
//
// Input: byte 0 is the reply mode, 'v', 'm', '1' or ' ' (any other byte
// stands for one of them, by its value modulo 4); the rest is cut into lines
// at CR, each handed over with its CR as the serial component does. Text
// after the last CR is not a line yet and is not handed over.
//
// One application and one window serve every input; the shared state is put
// back to what the window started with before each input, so an input does
// the same whatever ran before it. The window's timers are stopped: no tick
// runs between the lines of an input.
#include "fuzz/fuzz_support.h"
#include "window/talk_com.h"
#include "wire/Monitor_record.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using fuzz::check;

Tmain* window = nullptr;
TTalk_state startState;
size_t inputs = 0;

std::string cleanOf(const std::string& line) {
    std::string clean;
    for (const char c : line)
        if (static_cast<unsigned char>(c) > 31) clean += c;
    return clean;
}

QString latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void stopTimers(Tmain& m) {
    m.Clock->setEnabled(false);
    m.Fast_Tmr->setEnabled(false);
    m.Com_timer->setEnabled(false);
}

void intake(Tmain& m, const std::string& line) {
    const char mode = m.Talk_state.Reply_mode;
    const int32_t dumpLine = m.Talk_state.Dump_line;
    m.ComPort1ReceiveCallBack(line);

    const std::string clean = cleanOf(line);
    check(m.Talk_state.Reply_mode == mode, "the intake changed the reply mode");
    check(m.Memo1->document()->lastBlock().text() == latin1(clean),
          "the clean line is not the terminal's last line");
    if (mode == 'v' && clean.size() >= 2) {
        std::string shown = clean;
        shown.replace(0, 3, std::string(std::min<size_t>(3, shown.size()), ' '));
        check(m.Version_lab->caption() == "Dunex Firmware " + latin1(shown),
              "the version caption is not the line with its first three characters blanked");
    }
    if (mode == 'm' && !m.Talk_state.Poll_paused) {
        // The window takes the samples the window-free decoding gives; the
        // filter has moved them one place along by now.
        const TMonitor_record record = Decode_monitor_record(clean);
        if (record.Is_record) {
            check(m.Talk_state.Enc_hist[1] == record.Enc_sample() &&
                      m.Talk_state.Step_hist[1] == record.Step_sample(),
                  "the window took other samples than the decoding gives");
            if (record.Voltage)
                check(m.Talk_state.Volt_val == *record.Voltage &&
                          m.Volt_lab->caption() == QString::number(*record.Voltage),
                      "the voltage shown is not the decoded one");
        }
    }
    if (mode == '1')
        check(m.Talk_state.Dump_line == dumpLine + (clean.size() >= 2 ? 1 : 0),
              "a dump line counted wrongly");
    else
        check(m.Talk_state.Dump_line == dumpLine, "a line outside a dump counted as one");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    window = new Tmain();
    stopTimers(*window);
    startState = window->Talk_state;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Tmain& m = *window;
    static const char modes[] = {'v', 'm', '1', ' '};
    char mode = static_cast<char>(data[0]);
    if (mode != 'v' && mode != 'm' && mode != '1' && mode != ' ') mode = modes[data[0] % 4];

    m.Talk_state = startState;
    m.Talk_state.Reply_mode = mode;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t from = 0;
    for (size_t cr = rest.find('\r'); cr != std::string::npos; cr = rest.find('\r', from)) {
        intake(m, rest.substr(from, cr + 1 - from));
        from = cr + 1;
    }
    stopTimers(m); // a monitor record starts the poll timer

    // The terminal clears itself at 500 rows; clearing it here as well keeps
    // each input's layout work small. Posted events (layout requests of the
    // labels) would pile up without a pass of the event loop now and then.
    if (++inputs % 64 == 0) {
        m.Memo1->clearLines();
        QCoreApplication::processEvents();
    }
    return 0;
}
