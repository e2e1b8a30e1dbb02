/*
 * Builds the texts that publish sends or writes about a drive, by plain string concatenation.
 * Monitor records go one at a time into Monitor_span::Take, which keeps the last values and
 * running sums; Monitor_json and Prom_text later read that span together with the totals the
 * caller keeps. Settings, single records and Home Assistant's discovery messages are formatted
 * straight from their arguments. Nothing is kept here between calls, so starting a new span is the
 * caller's work. The discovery templates name keys that Monitor_json writes, so the two must
 * change together.
 */
#include "cli/Publish_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

std::string Number(int64_t Value) {
    return std::to_string(Value);
}

// Fixed notation, never an exponent: 3.14159 with 2 decimals gives "3.14". snprintf cuts the text
// at 63 characters and still ends it with a null.
std::string Number(double Value, int Decimals) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
    return Text;
}

// An absent value becomes the JSON word null, without quotes, so that a reader can tell it from a
// measured 0.
template <typename T> std::string Or_null(const std::optional<T>& Value) {
    return Value ? Number(int64_t(*Value)) : "null";
}

// These two lines must come before the metric's samples. Prom_text writes them even when no sample
// follows, so the metric stays declared while its value is absent.
void Metric(std::string& Out, const std::string& Name, const char* Type, const char* Help) {
    Out += "# HELP " + Name + ' ' + Help + '\n';
    Out += "# TYPE " + Name + ' ' + Type + '\n';
}

} // namespace

void Monitor_span::Take(const TMonitor_row& Row) {
    ++Records;
    // Overwritten even when the row's field is empty: the span shows what the last record said,
    // not the last value that could be decoded.
    Encoder = Row.Encoder;
    Step = Row.Step;
    // The member of the same name hides the free function here, so the leading :: is needed to
    // reach it.
    Following_error = ::Following_error(Row);
    if (!Following_error) return;
    const int64_t Error = *Following_error;
    ++Errors;
    // Compares sizes but keeps the sign. The comparison is strict, so of equal sizes the earlier
    // stays: errors 3, -7, 7 leave Peak at -7.
    if (std::abs(Error) > std::abs(Peak) || Errors == 1) Peak = Error;
    // Converted before multiplying, so the square of a large error cannot overflow an integer.
    Sum_squares += double(Error) * double(Error);
}

// Divides by Errors, not Records, because records without a following error added nothing to the
// sum. Errors 3, -7, 7 give sqrt(107 / 3), about 5.97. The early return also avoids 0 / 0.
std::optional<double> Monitor_span::Rms() const {
    if (Errors == 0) return std::nullopt;
    return std::sqrt(Sum_squares / double(Errors));
}

std::string Monitor_json(const std::string& Time, const Monitor_span& Span,
                         const Monitor_totals& Totals) {
    const std::optional<double> Rms = Span.Rms();
    std::string Out = "{\"time\":" + Json_string(Time);
    Out += ",\"records\":" + Number(Span.Records);
    Out += ",\"polls_given_up\":" + Number(Span.Given_up);
    Out += ",\"records_total\":" + Number(Totals.Records);
    Out += ",\"polls_given_up_total\":" + Number(Totals.Given_up);
    // Null either when the span took no record or when its last record had no such field.
    Out += ",\"encoder_counts\":" + (Span.Records ? Or_null(Span.Encoder) : "null");
    Out += ",\"step_counts\":" + (Span.Records ? Or_null(Span.Step) : "null");
    Out += ",\"following_error_counts\":" + Or_null(Span.Following_error);
    // Peak starts at 0, so Errors has to tell a real peak of 0 from no measurement at all.
    Out += ",\"following_error_peak_counts\":" + (Span.Errors ? Number(Span.Peak) : "null");
    Out += ",\"following_error_rms_counts\":" + (Rms ? Number(*Rms, 2) : "null");
    return Out + '}';
}

std::string Record_json(const std::string& Time, int64_t Ms, const TMonitor_row& Row) {
    std::string Out = "{\"time\":" + Json_string(Time);
    Out += ",\"ms\":" + Number(Ms);
    Out += ",\"encoder\":" + Or_null(Row.Encoder);
    Out += ",\"step\":" + Or_null(Row.Step);
    Out += ",\"current\":" + Or_null(Row.Current);
    Out += ",\"step_filtered\":" + Or_null(Row.Step_filtered);
    Out += ",\"encoder_filtered\":" + Or_null(Row.Enc_filtered);
    Out += ",\"following_error\":" + Or_null(Following_error(Row));
    Out += ",\"voltage\":" + Or_null(Row.Voltage);
    return Out + '}';
}

std::string Settings_json(const std::string& Time, const std::string& Port,
                          const std::string& Firmware, const TSettings& Settings) {
    std::string Out = "{\"time\":" + Json_string(Time);
    Out += ",\"port\":" + Json_string(Port);
    Out += ",\"firmware\":" + Json_string(Firmware);
    // Value.Field is a pointer to a member, so the table alone decides which settings appear and
    // in what order. The names go in unescaped and must therefore hold no quote or backslash.
    for (const TSetting_value& Value : Settings_values)
        Out += ",\"" + std::string(Value.Name) + "\":" + Number(int64_t(Settings.*Value.Field));
    Out += ",\"flags\":{";
    for (std::size_t K = 0; K < std::size(Settings_flag_names); ++K) {
        // Character K of Config_bits belongs to name K. A string shorter than the table reads as
        // false for the rest and is not indexed past its end: "01" sets only the second flag.
        const bool On = K < Settings.Config_bits.size() && Settings.Config_bits[K] == '1';
        // The comma goes before each entry but the first, which keeps the object valid without
        // trimming at the end.
        Out += (K ? ",\"" : "\"") + std::string(Settings_flag_names[K]) +
               "\":" + (On ? "true" : "false");
    }
    return Out + "}}";
}

std::vector<Discovery_message> Discovery_messages(const std::string& Prefix,
                                                  const std::string& Base_topic,
                                                  const std::string& Name,
                                                  const std::string& Firmware) {
    const std::string Node = "tavro_zedi_" + Name;
    const std::string Monitor = Base_topic + "/monitor";
    const std::string Status = Base_topic + "/status";
    // A fragment that starts with its own comma, to be appended inside each payload. The same
    // identifiers in every message are what make Home Assistant group the sensors as one device.
    std::string Device = ",\"device\":{\"identifiers\":[" + Json_string(Node) +
                         "],\"name\":" + Json_string("Tavro Zedi " + Name) +
                         ",\"model\":\"closed-loop stepper drive\"";
    // Without a firmware line the key is left out rather than sent empty.
    if (!Firmware.empty()) Device += ",\"sw_version\":" + Json_string(Firmware);
    Device += '}';
    // The monitor's sensors are there while the drive answers: "waiting for
    // drive" makes them unavailable as "offline" does.
    const std::string Availability =
        ",\"availability\":[{\"topic\":" + Json_string(Status) +
        ",\"value_template\":\"{{ 'online' if value == 'online' else 'offline' }}\"}]";

    // Id goes into the topic and the unique id, so changing one makes a new entity in Home
    // Assistant. Field must be a key that Monitor_json writes.
    struct Sensor {
        const char* Id;
        const char* Title;
        const char* Field;
        const char* Unit;
    };
    const Sensor Sensors[] = {
        {"following_error", "Following error", "following_error_counts", "counts"},
        {"following_error_peak", "Following error peak", "following_error_peak_counts", "counts"},
        {"records", "Records per second", "records", "records/s"},
        {"polls_given_up", "Polls given up per second", "polls_given_up", "polls/s"},
    };
    std::vector<Discovery_message> Messages;
    for (const Sensor& S : Sensors) {
        std::string Payload =
            "{\"name\":" + Json_string(S.Title) +
            ",\"unique_id\":" + Json_string(Node + "_" + S.Id) +
            ",\"object_id\":" + Json_string(Node + "_" + S.Id) +
            ",\"state_topic\":" + Json_string(Monitor) +
            ",\"value_template\":" + Json_string(std::string("{{ value_json.") + S.Field + " }}") +
            ",\"unit_of_measurement\":" + Json_string(S.Unit) + ",\"state_class\":\"measurement\"" +
            Availability + Device + '}';
        // With prefix "homeassistant" and name "x1" the records sensor gets
        // homeassistant/sensor/tavro_zedi_x1/records/config.
        Messages.push_back({Prefix + "/sensor/" + Node + "/" + S.Id + "/config", Payload});
    }
    // The status itself is always there: it says what the others lack.
    Messages.push_back(
        {Prefix + "/sensor/" + Node + "/status/config",
         "{\"name\":\"Status\",\"unique_id\":" + Json_string(Node + "_status") + ",\"object_id\":" +
             Json_string(Node + "_status") + ",\"state_topic\":" + Json_string(Status) +
             ",\"device_class\":\"enum\",\"options\":[\"online\",\"waiting for drive\","
             "\"offline\"],\"entity_category\":\"diagnostic\"" +
             Device + '}'});
    return Messages;
}

// Name goes into the label unescaped. The characters Name_problem allows include no quote,
// backslash or line break, so a name should pass that check first.
std::string Prom_text(const std::string& Name, const Prom_state& State) {
    const std::string Label = "{drive=\"" + Name + "\"}";
    std::string Out;
    const auto Sample = [&](const std::string& Metric_name, const std::string& Value) {
        Out += Metric_name + Label + ' ' + Value + '\n';
    };
    Metric(Out, "tavro_zedi_up", "gauge", "1 while the drive answers, 0 while its port is lost.");
    Sample("tavro_zedi_up", State.Drive_up ? "1" : "0");
    Metric(Out, "tavro_zedi_broker_up", "gauge", "1 while the session with the MQTT broker is up.");
    Sample("tavro_zedi_broker_up", State.Broker_up ? "1" : "0");
    Metric(Out, "tavro_zedi_records_total", "counter",
           "Monitor records taken since the program started.");
    Sample("tavro_zedi_records_total", Number(State.Totals.Records));
    Metric(Out, "tavro_zedi_polls_given_up_total", "counter",
           "Monitor polls the drive left unanswered for five ticks.");
    Sample("tavro_zedi_polls_given_up_total", Number(State.Totals.Given_up));
    Metric(Out, "tavro_zedi_messages_dropped_total", "counter",
           "Messages not published: the oldest monitor messages beyond the queue while the "
           "broker was away, and records taken while it was away.");
    // Written out by hand because Sample can only attach the drive label, and these two samples of
    // one metric differ by topic.
    Out += "tavro_zedi_messages_dropped_total{drive=\"" + Name + "\",topic=\"monitor\"} " +
           Number(int64_t(State.Monitor_dropped)) + '\n';
    Out += "tavro_zedi_messages_dropped_total{drive=\"" + Name + "\",topic=\"record\"} " +
           Number(int64_t(State.Records_dropped)) + '\n';
    // The record's figures only where a record came since the last write:
    // a missing sample shows a drive gone quiet, a repeated one would not.
    const Monitor_span& Span = State.Span;
    Metric(Out, "tavro_zedi_encoder_counts", "gauge", "The last record's encoder count.");
    if (Span.Records && Span.Encoder)
        Sample("tavro_zedi_encoder_counts", Number(int64_t(*Span.Encoder)));
    Metric(Out, "tavro_zedi_step_counts", "gauge", "The last record's step count.");
    if (Span.Records && Span.Step) Sample("tavro_zedi_step_counts", Number(int64_t(*Span.Step)));
    Metric(Out, "tavro_zedi_following_error_counts", "gauge",
           "The last record's following error: filtered step minus filtered encoder count.");
    if (Span.Following_error)
        Sample("tavro_zedi_following_error_counts", Number(*Span.Following_error));
    Metric(Out, "tavro_zedi_following_error_peak_counts", "gauge",
           "The largest following error, either sign, of the records since the last write.");
    if (Span.Errors) Sample("tavro_zedi_following_error_peak_counts", Number(Span.Peak));
    Metric(Out, "tavro_zedi_following_error_rms_counts", "gauge",
           "The RMS following error of the records since the last write.");
    if (const auto Rms = Span.Rms())
        Sample("tavro_zedi_following_error_rms_counts", Number(*Rms, 2));
    Metric(Out, "tavro_zedi_last_record_timestamp_seconds", "gauge",
           "When the last record was taken, in seconds since 1970 (UTC).");
    // Three decimals keep milliseconds: 1700000000.25 is written as 1700000000.250.
    if (State.Last_record_s)
        Sample("tavro_zedi_last_record_timestamp_seconds", Number(*State.Last_record_s, 3));
    return Out;
}

// Returns the first problem found, worded for the command line. The ranges are spelled out so that
// the locale has no say in what counts as a letter: "axis-1" passes, "axis 1" fails on its space.
// The length is counted in bytes.
std::string Name_problem(const std::string& Name) {
    if (Name.empty()) return "--name is empty";
    if (Name.size() > 64) return "--name takes at most 64 characters";
    const bool Fits = std::all_of(Name.begin(), Name.end(), [](char C) {
        return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
               C == '_' || C == '-';
    });
    if (!Fits)
        return "--name takes letters A-Z and a-z, digits, _ and - only (it goes into topic "
               "names, Home Assistant's ids and a Prometheus label)";
    return {};
}

} // namespace cli
