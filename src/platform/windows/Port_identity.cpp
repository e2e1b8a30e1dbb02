// No identity of a port is read on Windows yet: every port is a name alone,
// which is never followed after a loss (a COM number is taken by whatever
// device comes next).
#include "platform/Port_identity.h"

namespace platform {

Port_identity identify_port(const std::string& name, const Port_roots& /*roots*/) {
    Port_identity id;
    id.name = name;
    return id;
}

std::vector<std::string> nodes_with(const Usb_identity& /*identity*/, const Port_roots& /*roots*/) {
    return {};
}

Port_follow::Port_follow(Port_roots roots) : roots_(std::move(roots)) {}

void Port_follow::set_roots(Port_roots roots) {
    roots_ = std::move(roots);
}

bool Port_follow::resolve(const std::string& /*name*/, std::string* /*device*/, Node* /*found*/) {
    return false;
}

bool Port_follow::fresh_link(const Node& /*target*/, std::string* /*why*/) const {
    return false;
}

void Port_follow::remember(const std::string& chosen) {
    chosen_ = chosen;
    current_ = chosen;
    link_.clear();
    identity_ = {};
    device_.clear();
    found_.clear();
    refusal_.clear();
    lost_ = false;
    follow_ = No_stable_name;
}

void Port_follow::opened() {
    lost_ = false;
}

void Port_follow::lost() {
    lost_ = true;
}

Port_follow::Look Port_follow::look(std::chrono::steady_clock::time_point /*now*/) {
    return Not_there;
}

std::string Port_follow::why_not_followed() const {
    return follow_ == Followed ? std::string()
                               : std::string("it has no stable name on Windows yet");
}

std::vector<std::string> Port_follow::folders() const {
    return {};
}

bool Port_follow::concerns(const std::string& /*entry*/) const {
    return false;
}

} // namespace platform
