#include "platform/Console.h"

#include "platform/Stop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>

namespace platform {

namespace {

class Output_buffer final : public std::streambuf {
public:
    Output_buffer() { setp(buffer_, buffer_ + sizeof buffer_); }
    const Output_failure& failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        if (!failure_.reason.empty()) return false;
        const char* at = pbase();
        while (at < pptr()) {
            const ssize_t n = ::write(STDOUT_FILENO, at, size_t(pptr() - at));
            if (n >= 0) {
                at += n;
                continue;
            }
            // A signal while a full pipe holds the write back: go on, unless it asked the
            // run to end (a reader that stopped reading must not keep Ctrl-C from working).
            if (errno == EINTR && !stop_requested()) continue;
            failure_.stopped = errno == EINTR;
            failure_.reader_gone = errno == EPIPE;
            failure_.reason = failure_.stopped ? "stopped" : std::strerror(errno);
            return false;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return true;
    }

    char buffer_[16384];
    Output_failure failure_;
};

Output_buffer& output_buffer() {
    static Output_buffer buffer;
    return buffer;
}

} // namespace

bool stderr_is_terminal() noexcept {
    return ::isatty(STDERR_FILENO) == 1;
}

bool stdin_is_terminal() noexcept {
    return ::isatty(STDIN_FILENO) == 1;
}

bool stdout_on_stderr_terminal() noexcept {
    struct stat out {
    }, err{};
    return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
           ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Help_conventions help_conventions() {
    Help_conventions c;
    c.example_port = "/dev/ttyUSB0";
    c.stable_words = "its stable name (/dev/serial/by-id/...)";
    c.port_words = "a serial device or a link to one (/dev/ttyUSB0, /dev/serial/by-id/...)";
    c.set_port_variable = "export TAVRO_ZEDI_PORT=/dev/ttyUSB0";
    return c;
}

bool stderr_takes_escapes() noexcept {
    // Every terminal a Linux program meets takes them.
    return true;
}

std::ostream& standard_output() {
    static std::ostream stream(&output_buffer());
    return stream;
}

Output_failure output_failure() {
    return output_buffer().failure();
}

std::vector<std::string> arguments(int argc, char** argv) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

void attach_parent_console() {}

} // namespace platform
