/*
 * Couples a failure's kind with its text, so callers can branch without parsing.
 */
#include "platform/Serial.h"

namespace platform {

Port_error::Port_error(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

Port_error::Kind Port_error::kind() const noexcept {
    return kind_;
}

} // namespace platform
