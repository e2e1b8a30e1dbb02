#include "platform/Loopback.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

constexpr int driveSide = 0;
constexpr int programSide = 1;

} // namespace

struct Loopback::End::Line {
    std::string name;
    // Guards everything below.
    std::mutex lock;
    std::condition_variable idle; // a notify call has returned
    // toward[s]: the bytes on their way to side s, from head[s] on.
    std::string toward[2];
    std::size_t head[2] = {0, 0};
    bool open[2] = {false, false};
    std::function<void()> notify[2];
    int calling[2] = {0, 0}; // notify calls of side s in progress

    // Tells side s that something changed; lock is held on entry and on return.
    void tell(std::unique_lock<std::mutex>& held, int s) {
        if (!notify[s]) return;
        const std::function<void()> call = notify[s];
        ++calling[s];
        held.unlock();
        call();
        held.lock();
        if (--calling[s] == 0) idle.notify_all();
    }
};

namespace {

// Guards lines: the name of every line whose drive end is open.
std::mutex registryLock;
std::map<std::string, std::weak_ptr<Loopback::End::Line>>& lines() {
    static auto* map = new std::map<std::string, std::weak_ptr<Loopback::End::Line>>;
    return *map;
}

} // namespace

Loopback::End& Loopback::End::operator=(End&& other) noexcept {
    if (this != &other) {
        close();
        line_ = std::move(other.line_);
        side_ = other.side_;
    }
    return *this;
}

Loopback::End::~End() {
    close();
}

std::size_t Loopback::End::read(char* buffer, std::size_t capacity) {
    if (!line_) return 0;
    std::unique_lock<std::mutex> held(line_->lock);
    std::string& in = line_->toward[side_];
    std::size_t& head = line_->head[side_];
    const std::size_t n = std::min(capacity, in.size() - head);
    if (n == 0) return 0;
    in.copy(buffer, n, head);
    head += n;
    if (head == in.size()) {
        in.clear();
        head = 0;
    }
    line_->tell(held, 1 - side_); // room again
    return n;
}

std::size_t Loopback::End::queued() const {
    if (!line_) return 0;
    std::lock_guard<std::mutex> held(line_->lock);
    return line_->toward[side_].size() - line_->head[side_];
}

std::size_t Loopback::End::write(std::string_view bytes) {
    if (!line_ || bytes.empty()) return 0;
    std::unique_lock<std::mutex> held(line_->lock);
    const int other = 1 - side_;
    // Bytes toward a program end that is not open are lost, as on a line with
    // nobody listening; the drive's end is open for as long as the line lives.
    if (!line_->open[other]) return other == programSide ? bytes.size() : 0;
    std::string& out = line_->toward[other];
    const std::size_t queued = out.size() - line_->head[other];
    const std::size_t n = std::min(bytes.size(), Capacity - std::min(Capacity, queued));
    if (n == 0) return 0;
    out.append(bytes.substr(0, n));
    line_->tell(held, other);
    return n;
}

std::size_t Loopback::End::room() const {
    if (!line_) return 0;
    std::lock_guard<std::mutex> held(line_->lock);
    const int other = 1 - side_;
    const std::size_t queued = line_->toward[other].size() - line_->head[other];
    return Capacity - std::min(Capacity, queued);
}

bool Loopback::End::gone() const {
    if (!line_) return true;
    std::lock_guard<std::mutex> held(line_->lock);
    // The program end closing leaves the line to be opened again: only the
    // drive's end going away hangs it up.
    return side_ == programSide && !line_->open[driveSide];
}

void Loopback::End::set_notify(std::function<void()> notify) {
    if (!line_) return;
    std::unique_lock<std::mutex> held(line_->lock);
    line_->notify[side_] = std::move(notify);
    // No call of the old one may still be running once this returns: its
    // owner may free what it touches.
    line_->idle.wait(held, [&] { return line_->calling[side_] == 0; });
}

void Loopback::End::close() {
    if (!line_) return;
    std::shared_ptr<Line> line = std::move(line_);
    if (side_ == driveSide) {
        std::lock_guard<std::mutex> guard(registryLock);
        lines().erase(line->name);
    }
    std::unique_lock<std::mutex> held(line->lock);
    line->notify[side_] = nullptr;
    line->idle.wait(held, [&] { return line->calling[side_] == 0; });
    line->open[side_] = false;
    // What was on its way to this end is dropped, as a closed port's queue is.
    line->toward[side_].clear();
    line->head[side_] = 0;
    line->tell(held, 1 - side_);
}

Loopback::End Loopback::create(const std::string& name) {
    auto line = std::make_shared<End::Line>();
    line->name = name;
    line->open[driveSide] = true;
    std::lock_guard<std::mutex> guard(registryLock);
    auto& map = lines();
    if (const auto found = map.find(name); found != map.end() && !found->second.expired())
        throw std::invalid_argument("a line called " + name + " exists already");
    map[name] = line;
    return End(line, driveSide);
}

Loopback::End Loopback::open(const std::string& name, bool* in_use) {
    if (in_use != nullptr) *in_use = false;
    std::shared_ptr<End::Line> line;
    {
        std::lock_guard<std::mutex> guard(registryLock);
        const auto found = lines().find(name);
        if (found != lines().end()) line = found->second.lock();
    }
    if (!line) return End();
    std::lock_guard<std::mutex> held(line->lock);
    if (!line->open[driveSide]) return End();
    if (line->open[programSide]) {
        if (in_use != nullptr) *in_use = true;
        return End();
    }
    line->open[programSide] = true;
    line->toward[programSide].clear();
    line->head[programSide] = 0;
    return End(line, programSide);
}

bool Loopback::exists(const std::string& name) {
    std::lock_guard<std::mutex> guard(registryLock);
    const auto found = lines().find(name);
    return found != lines().end() && !found->second.expired();
}

} // namespace platform
