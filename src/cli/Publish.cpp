#include "cli/Publish.h"

#include "cli/Poller.h"
#include "cli/Publish_text.h"
#include "cli/Session.h"
#include "mqtt/Broker_url.h"
#include "mqtt/Link.h"
#include "mqtt/Outbox.h"
#include "platform/Files.h"
#include "platform/Port_identity.h"
#include "platform/Serial.h"
#include "wire/Monitor_csv.h"
#include "wire/Procedures.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>

namespace cli {

namespace {

using Clock = Session::Clock;
using namespace std::chrono_literals;

const char Program[] = "tavro-zedi-cli";
const char Discovery_prefix[] = "homeassistant";
// At the end, how long the broker may take to confirm what is left.
constexpr auto Grace = 5s;
constexpr auto Prom_period = 10s;
// A password file holds one line; anything far longer is the wrong file.
constexpr std::size_t Max_password_file = 4096;
// Tries the broker is reported on one by one; after them, one in ten.
constexpr int Tries_told = 5;

std::string Seconds_text(std::chrono::milliseconds Wait) {
    // Appended, not chained: GCC 12 takes a chain of + for an overlapping copy
    // once inlined (a false -Wrestrict in Release).
    const auto Tenths = (Wait.count() + 50) / 100;
    std::string Text = std::to_string(Tenths / 10);
    if (Tenths % 10) {
        Text += '.';
        Text += std::to_string(Tenths % 10);
    }
    Text += " s";
    return Text;
}

std::string Now_iso() {
    const auto Now = std::chrono::system_clock::now();
    const int64_t Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count();
    return Iso_time_ms(Ms, Local_utc_offset_s(std::chrono::system_clock::to_time_t(Now)));
}

// The password: the file's first line, without its line end.
std::string Read_password(const std::string& Path) {
    std::string Text;
    try {
        Text = platform::read_file(Path, Max_password_file);
    } catch (const std::runtime_error& Error) {
        throw Publish_error(Exit_usage,
                            "cannot read the password file " + Path + ": " + Error.what());
    }
    if (!Text.empty() && Text.back() == '\n') Text.pop_back();
    if (!Text.empty() && Text.back() == '\r') Text.pop_back();
    if (Text.empty()) throw Publish_error(Exit_usage, "the password file " + Path + " is empty");
    for (const char C : Text)
        if (static_cast<unsigned char>(C) < 32 || C == 127)
            throw Publish_error(Exit_usage, "the password file " + Path +
                                                " holds more than one line or a control "
                                                "character");
    return Text;
}

// A client id of its own for each run, so that a second program with the same
// name does not throw this one off the broker (and both off in turn).
std::string Client_id(const std::string& Name) {
    std::random_device Random;
    static const char Hex[] = "0123456789abcdef";
    std::string Id = "tavro-zedi-" + Name + "-";
    for (int K = 0; K < 8; ++K)
        Id += Hex[Random() % 16];
    return Id;
}

class Publish_run {
public:
    Publish_run(const Publish_args& Args, std::ostream& Err, const Run_options& Options)
        : Args_(Args), Err_(Err), Options_(Options), Base_("tavro-zedi/" + Args.Name),
          Status_topic_(Base_ + "/status") {}

    int Go() {
        Check();
        if (!Args_.Prom_file.empty()) {
            // A file that cannot be written fails now, not after the connect.
            try {
                platform::write_file_atomic(Args_.Prom_file,
                                            Prom_text(Args_.Name, Prom_state_now()));
            } catch (const std::runtime_error& Error) {
                throw Publish_error(Exit_usage,
                                    "cannot write " + Args_.Prom_file + ": " + Error.what());
            }
        }
        Open_link();
        Say("publishing the drive on " + Args_.Port + " as " + Base_ + "/ to " + Url_.text());
        std::string Ended;
        try {
            Serve();
        } catch (const Stopped&) {
            if (!Refused_.empty()) {
                Finish("the broker refused it");
                throw Publish_error(Exit_broker, "the broker at " + Url_.text() +
                                                     " refused the program: " + Refused_);
            }
            if (!Ever_online_) {
                // As monitor: a run stopped before the drive answered did none of its work.
                Finish("stopped during the connect");
                throw Stopped("stopped before the drive answered");
            }
            Ended = "stopped";
        } catch (...) {
            Finish("");
            throw;
        }
        Finish(Ended);
        return Exit_ok;
    }

private:
    void Say(const std::string& Text) { Err_ << Program << ": publish: " << Text << '\n'; }

    // Everything that can be told before a port or the broker is touched.
    void Check() {
        if (!mqtt::available())
            throw Publish_error(Exit_usage,
                                "publish is not available: " + mqtt::unavailable_reason());
        const std::string Problem = Name_problem(Args_.Name);
        if (!Problem.empty()) throw Publish_error(Exit_usage, Problem, true);
        try {
            Url_ = mqtt::parse_broker_url(Args_.Broker);
        } catch (const std::invalid_argument& Error) {
            throw Publish_error(Exit_usage, Error.what(), true);
        }
        const bool Tls_files =
            !Args_.Ca_file.empty() || !Args_.Cert_file.empty() || !Args_.Key_file.empty();
        if (Tls_files && !Url_.tls)
            throw Publish_error(Exit_usage, "--cafile, --cert and --key are for an mqtts:// broker",
                                true);
        if (Args_.Cert_file.empty() != Args_.Key_file.empty())
            throw Publish_error(Exit_usage, "--cert and --key go together", true);
        if (!Args_.Password_file.empty() && Args_.User.empty())
            throw Publish_error(Exit_usage, "--password-file needs --user", true);
        if (!Args_.Password_file.empty()) {
            Password_ = Read_password(Args_.Password_file);
            if (!Url_.tls && !mqtt::is_loopback(Url_.host) && !Args_.Insecure)
                throw Publish_error(
                    Exit_usage,
                    "the password would cross the network to " + Url_.host +
                        " in the clear (mqtt://): use mqtts://, or --insecure to send it anyway",
                    true);
        }
    }

    void Open_link() {
        mqtt::Link_options Link;
        Link.broker = Url_;
        Link.client_id = Client_id(Args_.Name);
        Link.user = Args_.User;
        Link.password = Password_;
        Link.has_password = !Args_.Password_file.empty();
        Link.ca_file = Args_.Ca_file;
        Link.cert_file = Args_.Cert_file;
        Link.key_file = Args_.Key_file;
        Link.will = {Status_topic_, "offline", 1, true};
        Link.on_event = [this] {
            std::lock_guard Lock(Wake_mutex_);
            Woken_ = true;
            Wake_.notify_one();
        };
        try {
            Link_ = mqtt::Link::open(Link, Outbox_);
        } catch (const mqtt::Link_error& Error) {
            throw Publish_error(Exit_usage, Error.what());
        }
    }

    // The drive: connected, read, then polled until the run ends. A port
    // that vanishes is waited for as the window waits for it: only a device
    // shown to be the same one is opened again.
    void Serve() {
        platform::Port_follow Follow;
        std::unique_ptr<platform::Serial> Port = platform::Serial::open(Args_.Port);
        Follow.remember(Args_.Port);
        bool First = true;
        for (;;) {
            try {
                Session Drive(std::move(Port), Options_.Tick);
                Drive.Set_stop_check([this] { return Service(); });
                const std::string Version = Drive.Connect();
                if (Version.empty())
                    throw Drive_error("the drive did not answer the version query (\"v\")");
                const TSettings Settings = Drive.Read_dump();
                Online(Version, Settings);
                Poll(Drive);
            } catch (const platform::Port_error& Error) {
                if (Error.kind() != platform::Port_error::Kind::Gone) throw;
                Say("the drive's port " + Args_.Port + " has vanished (" + Error.what() + ")");
            } catch (const Drive_error& Error) {
                // At the start the drive must answer, as for every command;
                // once it has, a device back without a drive behind it is
                // waited for again.
                if (First) throw;
                Say("the device is back, but the drive does not answer as it should (" +
                    std::string(Error.what()) + ")");
            }
            First = false;
            Port = Wait_for_return(Follow);
        }
    }

    void Poll(Session& Drive) {
        Poller Polls(Drive, std::chrono::milliseconds(Args_.Interval_ms));
        Polling_ = true;
        Next_second_ = Clock::now() + 1s;
        Polls.Run_until(
            Clock::time_point::max(), [this](const Poller::Taken& Taken) { Record(Taken); },
            [this] {
                ++Second_.Given_up;
                ++Prom_span_.Given_up;
                ++Totals_.Given_up;
            });
    }

    // "waiting for drive" until the device that vanished is back and opened.
    // It looks once a second, as the window's watch does without a
    // notification, and runs the periodic work at every tick between.
    std::unique_ptr<platform::Serial> Wait_for_return(platform::Port_follow& Follow) {
        Polling_ = false;
        Drive_up_ = false;
        Second_ = {};
        Outbox_.retain(Status_topic_, "waiting for drive");
        Follow.lost();
        if (Follow.follow() != platform::Port_follow::Followed)
            throw platform::Port_error(platform::Port_error::Kind::Gone,
                                       Args_.Port +
                                           " cannot be waited for: " + Follow.why_not_followed());
        Say("waiting for " + Args_.Port + " to return (status: waiting for drive)");
        std::string Told;
        const auto Tell_once = [&](const std::string& Text) {
            if (Text != Told) Say(Text);
            Told = Text;
        };
        auto Next_look = Clock::now();
        for (;;) {
            if (Service()) throw Stopped();
            if (Clock::now() >= Next_look) {
                Next_look = Clock::now() + 1s;
                switch (Follow.look()) {
                case platform::Port_follow::Not_there:
                    break;
                case platform::Port_follow::Refused:
                    Tell_once(Follow.refusal());
                    break;
                case platform::Port_follow::Lost_track:
                    throw platform::Port_error(platform::Port_error::Kind::Gone,
                                               Args_.Port + " cannot be waited for any more: " +
                                                   Follow.why_not_followed());
                case platform::Port_follow::Back:
                    try {
                        std::unique_ptr<platform::Serial> Port =
                            platform::Serial::open(Follow.target());
                        Follow.opened();
                        Say(Args_.Port + " is back (" + Follow.device() + "): connecting");
                        return Port;
                    } catch (const platform::Port_error& Error) {
                        // Busy or not allowed: named, and tried again at the next look.
                        Tell_once(Args_.Port + " is back but cannot be opened: " + Error.what());
                    }
                    break;
                }
            }
            // Until the broker has news, or a tick at most: the stop, the
            // next look and the Prometheus file are seen within it.
            std::unique_lock Lock(Wake_mutex_);
            Wake_.wait_for(Lock, Options_.Tick, [this] { return Woken_; });
            Woken_ = false;
        }
    }

    void Online(const std::string& Version, const TSettings& Settings) {
        Firmware_ = wire::Firmware_note(wire::Firmware_caption(Version));
        Outbox_.retain(Base_ + "/settings",
                       Settings_json(Now_iso(), Args_.Port, Firmware_, Settings));
        if (Args_.Discovery)
            for (const Discovery_message& Message :
                 Discovery_messages(Discovery_prefix, Base_, Args_.Name, Firmware_))
                Outbox_.retain(Message.Topic, Message.Payload);
        Outbox_.retain(Status_topic_, "online");
        Drive_up_ = true;
        Ever_online_ = true;
        Say("the drive answered (" + Firmware_ + "): online");
    }

    void Record(const Poller::Taken& Taken) {
        Second_.Take(Taken.Row);
        Prom_span_.Take(Taken.Row);
        ++Totals_.Records;
        Last_record_s_ = double(Taken.Wall_ms) / 1000.0;
        if (Args_.Records) {
            const auto Now = std::chrono::system_clock::now();
            const std::string Time = Iso_time_ms(
                Taken.Wall_ms, Local_utc_offset_s(std::chrono::system_clock::to_time_t(Now)));
            Outbox_.offer(Base_ + "/record", Record_json(Time, Taken.Since_ms, Taken.Row));
        }
    }

    // The periodic work, run at every turn of the drive's waits (at least
    // once a tick): the link's news, the monitor message of each second, the
    // Prometheus file. True when the run is to end.
    bool Service() {
        for (const mqtt::Event& Event : Link_->take_events())
            Tell(Event);
        const auto Now = Clock::now();
        if (Polling_ && Now >= Next_second_) {
            Outbox_.queue(Base_ + "/monitor", Monitor_json(Now_iso(), Second_, Totals_));
            Second_ = {};
            // A second missed (a stalled machine) is not made up for.
            while (Next_second_ <= Now)
                Next_second_ += 1s;
        }
        if (!Args_.Prom_file.empty() && Now >= Next_prom_) {
            Write_prom();
            Prom_span_ = {};
            Next_prom_ = Now + Prom_period;
        }
        if (!Refused_.empty()) return true;
        return Options_.Stop_requested && Options_.Stop_requested();
    }

    void Tell(const mqtt::Event& Event) {
        switch (Event.kind) {
        case mqtt::Event::Kind::Connected: {
            const mqtt::Outbox::Counts Now = Outbox_.counts();
            if (!Ever_up_) {
                Say("connected to the broker at " + Url_.text());
            } else {
                std::string Text = "connected to the broker again: the retained messages go "
                                   "out again";
                if (Now.waiting)
                    Text += ", with " + std::to_string(Now.waiting) +
                            " monitor messages kept meanwhile";
                const uint64_t Dropped_monitor = Now.queued_dropped - At_loss_.queued_dropped;
                const uint64_t Dropped_records = Now.offered_dropped - At_loss_.offered_dropped;
                if (Dropped_monitor)
                    Text += "; " + std::to_string(Dropped_monitor) +
                            " older monitor messages were dropped";
                if (Dropped_records)
                    Text += "; " + std::to_string(Dropped_records) +
                            " records taken while it was away were not published";
                Say(Text);
            }
            Ever_up_ = true;
            Broker_up_ = true;
            break;
        }
        case mqtt::Event::Kind::Retrying:
            if (Event.was_up) {
                At_loss_ = Outbox_.counts();
                Say("lost the broker at " + Url_.text() + " (" + Event.reason +
                    "); the monitor goes on, monitor messages are kept (the last " +
                    std::to_string(mqtt::Outbox::Limits{}.queued) +
                    "), records are not; next try in " + Seconds_text(Event.retry_in));
            } else if (Event.tries <= Tries_told || Event.tries % 10 == 0) {
                Say("no broker at " + Url_.text() + " (" + Event.reason + "); try " +
                    std::to_string(Event.tries) + ", next in " + Seconds_text(Event.retry_in));
            }
            Broker_up_ = false;
            break;
        case mqtt::Event::Kind::Refused:
            Refused_ = Event.reason;
            Broker_up_ = false;
            break;
        }
    }

    Prom_state Prom_state_now() const {
        Prom_state State;
        State.Totals = Totals_;
        State.Span = Prom_span_;
        State.Drive_up = Drive_up_;
        State.Broker_up = Broker_up_;
        State.Last_record_s = Last_record_s_;
        const mqtt::Outbox::Counts Counts = Outbox_.counts();
        State.Monitor_dropped = Counts.queued_dropped;
        State.Records_dropped = Counts.offered_dropped;
        return State;
    }

    void Write_prom() {
        try {
            platform::write_file_atomic(Args_.Prom_file, Prom_text(Args_.Name, Prom_state_now()));
            if (Prom_failing_) Say("writing " + Args_.Prom_file + " again");
            Prom_failing_ = false;
        } catch (const std::runtime_error& Error) {
            if (!Prom_failing_)
                Say("cannot write " + Args_.Prom_file + " (" + Error.what() +
                    "); tried again every ten seconds");
            Prom_failing_ = true;
        }
    }

    // Whatever ended the run: the status says offline (not the will: this
    // is a goodbye), the broker gets what is left, the file says the drive
    // is not served.
    void Finish(const std::string& Ended) {
        Polling_ = false;
        Drive_up_ = false;
        Outbox_.retain(Status_topic_, "offline");
        bool Delivered = true;
        if (Link_) {
            Delivered = Link_->close(Grace);
            for (const mqtt::Event& Event : Link_->take_events())
                Tell(Event);
        }
        Broker_up_ = false;
        if (!Args_.Prom_file.empty()) Write_prom();
        const mqtt::Outbox::Counts Counts = Outbox_.counts();
        std::string Text = std::to_string(Totals_.Records) + " records, " +
                           std::to_string(Totals_.Given_up) + " polls given up, " +
                           std::to_string(Counts.delivered) + " monitor messages delivered";
        if (Counts.queued_dropped)
            Text += ", " + std::to_string(Counts.queued_dropped) + " dropped";
        if (!Delivered && Counts.waiting)
            Text += ", " + std::to_string(Counts.waiting) + " not delivered at the end";
        if (Args_.Records)
            Text += ", " + std::to_string(Counts.offered_dropped) + " records not published";
        if (!Ended.empty()) Text += " (" + Ended + ")";
        Say(Text);
    }

    const Publish_args& Args_;
    std::ostream& Err_;
    const Run_options& Options_;
    const std::string Base_;
    const std::string Status_topic_;
    mqtt::Broker_url Url_;
    std::string Password_;
    mqtt::Outbox Outbox_;
    std::mutex Wake_mutex_;        // guards Woken_
    std::condition_variable Wake_; // the link had news, for a wait between looks
    bool Woken_ = false;
    std::unique_ptr<mqtt::Link> Link_; // after the outbox and the wake it uses
    std::string Refused_;
    bool Ever_up_ = false;
    bool Broker_up_ = false;
    mqtt::Outbox::Counts At_loss_;

    std::string Firmware_;
    bool Drive_up_ = false;
    bool Ever_online_ = false;
    bool Polling_ = false;
    Clock::time_point Next_second_{};
    Clock::time_point Next_prom_ = Clock::now() + Prom_period;
    bool Prom_failing_ = false;
    Monitor_span Second_, Prom_span_;
    Monitor_totals Totals_;
    std::optional<double> Last_record_s_;
};

} // namespace

int Publish(const Publish_args& Args, std::ostream& Err, const Run_options& Options) {
    Publish_run Publisher(Args, Err, Options);
    return Publisher.Go();
}

} // namespace cli
