#pragma once
// tavro-zedi-cli publish: one drive's state to an MQTT broker, until stopped.
// Read-only: the program subscribes to nothing, so nothing the broker carries
// reaches the drive; the drive hears the connect exchange, the dump request
// and the polls, as the window's "Connect", "Read Drive" and "Start" send them.
#include "cli/Cli.h"

#include <chrono>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace cli {

struct Publish_args {
    std::string Port;
    std::string Broker;
    std::string Name;
    int Interval_ms = 50;
    std::string User;
    std::string Password_file;
    bool Insecure = false;
    std::string Ca_file, Cert_file, Key_file;
    bool Records = false;
    bool Discovery = false;
    std::string Prom_file;
};

// What publish was given cannot work (Exit_usage; Usage: say how to get help),
// or the broker refused the program (Exit_broker).
class Publish_error : public std::runtime_error {
public:
    Publish_error(int Status, const std::string& What, bool Usage = false)
        : std::runtime_error(What), Status_(Status), Usage_(Usage) {}
    int Status() const { return Status_; }
    bool Usage() const { return Usage_; }

private:
    int Status_;
    bool Usage_;
};

// Runs until stopped; messages on Err. Throws Publish_error, and for the
// drive what every command throws (platform::Port_error, Drive_error).
int Publish(const Publish_args& Args, std::ostream& Err, const Run_options& Options);

} // namespace cli
