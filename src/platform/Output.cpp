/*
 * Collects standard output in one shared buffer and passes it to output::write_some when the
 * buffer fills or the stream is flushed. The first failure stays in the buffer object, where
 * output_failure reads it. Bytes still buffered have not been tried yet, so flush the stream
 * before asking whether output failed.
 */
#include "platform/Output.h"

#include <ostream>
#include <streambuf>

namespace platform {

namespace {

// A failed write fails the stream at once and stays failed: what follows it would be output
// with a hole in it.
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
        // One call may take only part of the data, so the loop resumes after what was taken. The
        // put area is reset only once everything is out, which gives overflow room for its
        // character.
        for (const char* at = pbase(); at < pptr();) {
            const size_t n = output::write_some(at, size_t(pptr() - at), failure_);
            if (n == 0) return false;
            at += n;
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

std::ostream& standard_output() {
    static std::ostream stream(&output_buffer());
    return stream;
}

Output_failure output_failure() {
    return output_buffer().failure();
}

} // namespace platform
