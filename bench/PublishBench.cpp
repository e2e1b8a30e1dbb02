// Benchmark 9: many drives on one broker. Twenty simulated drives, paced at
// 9600 baud and moving, each published by a tavro-zedi-cli publish process of
// its own to one broker of the benchmark's (Debian's mosquitto on a loopback
// port) for a minute. Counted: the monitor messages that reach a subscriber
// against those the programs sent (a message missing shows as a gap in the
// running records_total as well), the messages per second, and the CPU of
// each publisher and of the broker.
#include "bench/Common.h"
#include "sim/Drive.h"
#include "support/broker.h"
#include "support/child.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <signal.h>
#include <thread>

namespace bench {

namespace {

long long jsonField(const std::string& json, const char* name) {
    const std::regex pattern(std::string("\"") + name + "\":(-?[0-9]+)");
    std::smatch found;
    return std::regex_search(json, found, pattern) ? std::stoll(found[1]) : -1;
}

} // namespace

int publishBench(const std::vector<std::string>& args) {
    const double seconds = secondsOption(args, 60);
    const int drives = std::stoi(textOption(args, "--drives", "20"));
    QTemporaryDir dir;
    support::Broker broker(dir.path().toStdString());
    support::Subscriber watch(broker.port(), "tavro-zedi/#");

    std::vector<std::unique_ptr<sim::Drive>> sims;
    std::vector<std::unique_ptr<support::Child>> publishers;
    for (int k = 0; k < drives; ++k) {
        sim::Options o;
        o.motion = true; // a drive at work, its counts moving
        o.record = false;
        o.seed = 17 + k;
        sims.push_back(std::make_unique<sim::Drive>(o));
        const std::string name = format("axis%d", k + 1);
        publishers.push_back(std::make_unique<support::Child>(
            std::vector<std::string>{TZ_CLI_PROGRAM, "publish", "--port", sims.back()->devicePath(),
                                     "--broker", broker.url(), "--name", name, "--interval", "50"},
            std::vector<std::string>{},
            dir.filePath(QString::fromStdString(name + ".err")).toStdString()));
    }
    // All online: the connect exchanges and the dumps are over.
    const bool online = watch.waitFor(
        [&](const std::vector<support::Received>& all) {
            std::map<std::string, bool> up;
            for (const auto& m : all)
                if (m.topic.size() > 7 && m.topic.compare(m.topic.size() - 7, 7, "/status") == 0)
                    up[m.topic] = m.payload == "online";
            return int(std::count_if(up.begin(), up.end(), [](auto& e) { return e.second; })) ==
                   drives;
        },
        std::chrono::seconds(120));
    if (!online) throw std::runtime_error("not every publisher went online");

    std::vector<ProcessCounters> before;
    for (auto& p : publishers)
        before.push_back(processCounters(p->pid()));
    const ProcessCounters brokerBefore = processCounters(broker.pid());
    const std::size_t messagesBefore = watch.messages().size();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = msSince(start) / 1000.0;
    std::vector<ProcessCounters> after;
    for (auto& p : publishers)
        after.push_back(processCounters(p->pid()));
    const ProcessCounters brokerAfter = processCounters(broker.pid());

    // The programs end as a service does (SIGTERM) and say what they delivered.
    for (auto& p : publishers)
        p->signal(SIGTERM);
    long long delivered = 0;
    for (auto& p : publishers) {
        if (!p->waitExit(std::chrono::seconds(60)) || p->status() != 0)
            throw std::runtime_error("a publisher did not end cleanly: " + p->errText());
        std::smatch said;
        const std::string text = p->errText();
        if (!std::regex_search(text, said, std::regex("([0-9]+) monitor messages delivered")))
            throw std::runtime_error("no summary: " + text);
        delivered += std::stoll(said[1]);
    }
    // The last messages a subscriber can see have come once the offline statuses did.
    watch.waitFor(
        [&](const std::vector<support::Received>& all) {
            return std::count_if(all.begin(), all.end(),
                                 [](auto& m) { return m.payload == "offline"; }) == drives;
        },
        std::chrono::seconds(60));

    const std::vector<support::Received> all = watch.messages();
    long long received = 0, inWindow = 0, gaps = 0, records = 0, recordsInWindow = 0;
    std::map<std::string, long long> lastTotal;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& m = all[i];
        if (m.topic.find("/monitor") == std::string::npos) continue;
        ++received;
        const long long total = jsonField(m.payload, "records_total");
        const long long inSecond = jsonField(m.payload, "records");
        if (i >= messagesBefore && m.at <= start + std::chrono::duration<double>(seconds)) {
            ++inWindow;
            recordsInWindow += inSecond;
        }
        auto [at, fresh] = lastTotal.try_emplace(m.topic, 0);
        if (total != at->second + inSecond) ++gaps;
        at->second = total;
        records += inSecond;
    }
    double cpuSum = 0, cpuMax = 0;
    long long wakeSum = 0;
    for (int k = 0; k < drives; ++k) {
        const double cpu = (after[k].cpuS - before[k].cpuS) / elapsed;
        cpuSum += cpu;
        cpuMax = std::max(cpuMax, cpu);
        wakeSum += after[k].wakeups - before[k].wakeups;
    }
    const double brokerCpu = (brokerAfter.cpuS - brokerBefore.cpuS) / elapsed;
    const long long lost = delivered - received;
    std::printf("%d drives, %.1f s: %lld monitor messages delivered by the programs, %lld "
                "received, %lld gaps in records_total, %lld records in them\n",
                drives, elapsed, delivered, received, gaps, records);

    const std::string what = format("%d drives, one broker, %.0f s", drives, seconds);
    result("9 publish", "monitor messages per second, " + what,
           format("%.2f/s (%.3f per drive)", inWindow / elapsed, inWindow / elapsed / drives), "-",
           "INFO");
    result("9 publish", "monitor messages lost (sent, not received; gaps)",
           format("%lld of %lld; %lld gaps", std::max(0LL, lost), delivered, gaps), "0",
           verdict(lost == 0 && gaps == 0));
    result("9 publish", "CPU per drive (its publisher process)",
           format("%.2f%% of one core (mean; max %.2f%%), %.1f wake-ups/s, %.1f records/s",
                  100.0 * cpuSum / drives, 100.0 * cpuMax, double(wakeSum) / elapsed / drives,
                  double(recordsInWindow) / elapsed / drives),
           "-", "INFO");
    result("9 publish", "the broker (mosquitto) for all of them",
           format("%.2f%% of one core", 100.0 * brokerCpu), "-", "INFO");
    return 0;
}

} // namespace bench
