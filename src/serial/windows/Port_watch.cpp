// The port watch on Windows: a COM number alone never names the same device
// again, so without a USB identity nothing is followed.
#include "serial/Port_watch.h"

TPort_watch::TPort_watch(QObject* Owner, std::string By_id, std::string Sys_class_tty,
                         std::string Dev)
    : QObject(Owner), By_id_(std::move(By_id)), Sys_class_tty_(std::move(Sys_class_tty)),
      Dev_(std::move(Dev)) {}

void TPort_watch::Set_roots(std::string By_id, std::string Sys_class_tty, std::string Dev) {
    By_id_ = std::move(By_id);
    Sys_class_tty_ = std::move(Sys_class_tty);
    Dev_ = std::move(Dev);
}

TPort_watch::~TPort_watch() {
    Stop();
}

void TPort_watch::Remember(const std::string& Chosen) {
    Chosen_ = Chosen;
    Link_.clear();
    Identity_ = {};
    Current_ = Chosen;
    Follow_ = No_stable_name;
}

void TPort_watch::Opened() {}

QString TPort_watch::Why_not_followed() const {
    switch (Follow_) {
    case Followed:
        return {};
    case No_stable_name:
        return QStringLiteral("it has no stable name (no USB serial identity)");
    case Shared_name:
        return QStringLiteral(
            "another adapter of the same kind is connected and no serial number tells them apart");
    }
    return {};
}

void TPort_watch::Start() {}

void TPort_watch::Stop() {
    Watching_ = false;
}
