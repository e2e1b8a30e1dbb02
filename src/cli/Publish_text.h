#pragma once
// What `publish` says about a drive, as texts: the figures of a span of
// monitor records, the JSON payloads of its topics, Home Assistant's discovery
// messages and the Prometheus text file. Plain functions of their inputs, so
// that the texts are checked without a broker.
//
// Names carry their units, as Prometheus' naming rules have it: counts of the
// encoder and the step input are "counts"; a number of records or polls has no
// unit; cumulative numbers end in "_total".
#include "cli/Json.h"
#include "wire/Monitor_csv.h"
#include "wire/Settings_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The monitor records of one span of time (a second for the monitor topic,
// the ten seconds between two writes of the Prometheus file).
struct Monitor_span {
    int64_t Records = 0;
    int64_t Given_up = 0;
    // The last record's fields as the drive sent them (none where undecodable).
    std::optional<int32_t> Encoder, Step;
    // The last record's following error (filtered step minus filtered encoder
    // count, as the scope shows it); none without a record in the span, or
    // when the spike filter had no counts for it yet (its first two records).
    std::optional<int64_t> Following_error;
    int64_t Errors = 0;     // records of the span with a following error
    int64_t Peak = 0;       // the largest following error of the span, either sign
    double Sum_squares = 0; // of the following errors, for the RMS

    void Take(const TMonitor_row& Row);
    // sqrt of the mean square; none without a following error.
    std::optional<double> Rms() const;
};

// Running totals since the program started.
struct Monitor_totals {
    int64_t Records = 0;
    int64_t Given_up = 0;
};

// The monitor topic's payload for one second.
std::string Monitor_json(const std::string& Time, const Monitor_span& Span,
                         const Monitor_totals& Totals);

// The record topic's payload: the recording's CSV columns, null where the CSV
// has an empty field.
std::string Record_json(const std::string& Time, int64_t Ms, const TMonitor_row& Row);

// The settings topic's payload: the values as a settings file names them, the
// flags by name, the firmware line, the port and the time of the read.
std::string Settings_json(const std::string& Time, const std::string& Port,
                          const std::string& Firmware, const TSettings& Settings);

// Home Assistant's discovery: retained config messages that make the drive
// one device "Tavro Zedi NAME" with its sensors.
struct Discovery_message {
    std::string Topic;
    std::string Payload;
};
std::vector<Discovery_message> Discovery_messages(const std::string& Prefix,
                                                  const std::string& Base_topic,
                                                  const std::string& Name,
                                                  const std::string& Firmware);

// The Prometheus text file: the totals, the last record's counts, the peak
// and RMS following error of the span since the last write, whether the
// drive answers and the broker session is up, what was dropped; every sample
// labelled drive="NAME".
struct Prom_state {
    Monitor_totals Totals;
    Monitor_span Span;
    bool Drive_up = false;
    bool Broker_up = false;
    std::optional<double> Last_record_s; // Unix time of the last record taken
    uint64_t Monitor_dropped = 0;
    uint64_t Records_dropped = 0;
};
std::string Prom_text(const std::string& Name, const Prom_state& State);

// A NAME fit for topics, Home Assistant's ids and a Prometheus label: 1 to 64
// of A-Z a-z 0-9 _ -. Empty when it is; else why not.
std::string Name_problem(const std::string& Name);

} // namespace cli
