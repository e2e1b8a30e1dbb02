// The drive behind an in-process loopback (platform/Loopback.h): it sleeps on
// a condition variable that the line's notification and wake() set.
#include "sim/Line.h"

#include "platform/Loopback.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim {

namespace {

class LoopbackLine : public Line {
public:
    explicit LoopbackLine(const std::string& name)
        : name_(name), end_(platform::Loopback::create(name)) {
        end_.set_notify([this] { wake(); });
    }
    ~LoopbackLine() override { end_.close(); }

    const std::string& name() const override { return name_; }

    Ready wait(int timeoutMs, bool wantRoom) override {
        std::unique_lock<std::mutex> lock(lock_);
        auto ready = [&] {
            return woken_ || (end_.valid() && (end_.queued() > 0 || (wantRoom && end_.room() > 0)));
        };
        if (timeoutMs < 0)
            changed_.wait(lock, ready);
        else
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        woken_ = false;
        Ready r;
        r.input = end_.valid() && end_.queued() > 0;
        r.room = wantRoom && end_.valid() && end_.room() > 0;
        return r;
    }

    Read read(std::string& into) override {
        char buf[4096];
        while (const std::size_t n = end_.read(buf, sizeof buf))
            into.append(buf, n);
        return Read::Ok;
    }

    long write(const char* bytes, std::size_t count) override {
        if (!end_.valid()) return -1;
        return static_cast<long>(end_.write(std::string_view(bytes, count)));
    }

    void wake() override {
        {
            std::lock_guard<std::mutex> lock(lock_);
            woken_ = true;
        }
        changed_.notify_all();
    }

    void hangUp() override { end_.close(); }

private:
    std::string name_;
    // The end's own calls are thread-safe; the drive thread alone closes it.
    platform::Loopback::End end_;
    // Guards woken_; changed_ is notified when it is set.
    std::mutex lock_;
    std::condition_variable changed_;
    bool woken_ = false;
};

} // namespace

std::unique_ptr<Line> makeLoopbackLine(const std::string& name) {
    return std::make_unique<LoopbackLine>(name);
}

} // namespace sim
