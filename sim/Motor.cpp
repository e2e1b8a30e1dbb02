#include "sim/Motor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// Mechanics and moves, in turns so that they look alike at every resolution.
constexpr double motorMaxTurnsPerS = 5.0;
constexpr double motorLag = 0.02;  // s: how fast the rotor takes up a new speed
constexpr double coastTime = 0.05; // s: an unpowered rotor stops within a few of these
constexpr double jogTurns = 1.0, jogTurnsPerS = 1.0, jogAccel = 3.25;
// The move swings between 1 and 3 turns, so that after its first leg the
// counts stay clear of the wrap at 0.
constexpr double moveLow = 1.0, moveHigh = 3.0, moveTurnsPerS = 2.0, moveAccel = 8.0,
                 moveDwell = 0.4;
constexpr double idleAfter = 0.5; // s without motion before the idle reduction
// The closed loop. The drive adds correction steps at lp / 80 per second of the error it
// sees, and sees it loopDelaySteps ms late, so the correction swings back past the step by
// more the higher lp is (the delay times the gain nearing one): from about lp 500 the swing
// leaves a band of 5 counts and has to come back. The load holds the rotor behind the drive's
// output by 6 counts plus 18 counts per turn per second of speed, taken up in 20 ms; at rest
// its friction keeps up to the 6. The drive corrects once the error it sees is beyond the
// threshold, until it has stayed within one count for 150 ms with the steps at rest; a
// threshold the load's lag never passes leaves the 6 counts standing, one below 2 counts makes
// the drive hunt at rest. sim/README.md has the numbers and what they give.
constexpr double correctionPerLp = 1.0 / 80; // 1/s
constexpr double loadAtRest = 6, loadPerTurnPerS = 18, loadLag = 0.02;
constexpr double inPositionFor = 0.15; // s within a count: no letting go within a swing
constexpr int huntBelow = 2;           // counts of threshold
constexpr double huntPeriod = 0.58;    // s: four loop delays
double huntAmplitude(int lp) {
    return 6.0 + lp / 100.0;
}
constexpr double gapLimit = 10.0; // s: longer gaps are settled, not integrated
constexpr double ampsOfCode[] = {2.0, 2.5, 3.0, 3.5, 4.0, 4.75, 5.5};
constexpr double idleShareOfCode[] = {0.25, 0.5, 0.75};

} // namespace

MotorConfig MotorConfig::from(const Parameters& p) {
    // The jumpers stand for the factory setting: closed loop, 1000 steps and
    // 1000 lines per turn, idle reduction on.
    const std::string f = p.flags.size() == 8 && p.flags[0] != '1' ? p.flags : "00101001";
    MotorConfig c;
    c.closedLoop = f[1] != '1';
    c.stepsPerTurn = f[3] == '1' ? 500 : f[2] == '1' ? 1000 : 2000;
    c.encoderReversed = f[5] == '1';
    c.directionReversed = f[6] == '1';
    c.idleReduction = f[7] == '1';
    c.tr = p.tr;
    c.lp = p.lp;
    c.el = p.el;
    c.tl = p.tl;
    c.cu = p.cu;
    c.id = p.id;
    return c;
}

void Profile::step(double dt, double vmax, double amax) {
    const double d = target - pos;
    if (d == 0 && vel == 0) return;
    const double dir = d > 0 ? 1.0 : d < 0 ? -1.0 : 0.0;
    // Fastest speed from which the target can still be reached braking at amax.
    const double want = dir * std::min(vmax, std::sqrt(2 * amax * std::abs(d)));
    const double dv = std::clamp(want - vel, -amax * dt, amax * dt);
    vel += dv;
    pos += vel * dt;
    const double after = target - pos;
    if (after * dir <= 0 || (std::abs(after) < 1e-3 && std::abs(vel) <= amax * dt)) {
        pos = target;
        vel = 0;
    }
}

void Motor::advanceTo(Clock::time_point now, const MotorConfig& cfg, bool motion) {
    const std::chrono::duration<double> gap = now - simTime_;
    if (gap.count() <= 0) return;
    if (gap.count() > gapLimit) {
        fastForward(cfg);
        simTime_ = now - std::chrono::seconds(1);
    }
    const auto step =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
    while (now - simTime_ >= step) {
        stepOnce(cfg, motion);
        simTime_ += step;
    }
}

// After a long silence only the end result matters: moves are finished,
// a healthy loop has settled.
void Motor::fastForward(const MotorConfig& cfg) {
    const double sign = cfg.directionReversed ? -1.0 : 1.0;
    const double moved = sign * (motion_.target - motion_.pos) + (jog_.target - jog_.pos);
    command_ += moved;
    motion_.pos = motion_.target;
    motion_.vel = 0;
    jog_.pos = jog_.target;
    jog_.vel = 0;
    vel_ = 0;
    cmdVel_ = 0;
    if (enabled_ && !faulted_) {
        if (!cfg.closedLoop)
            pos_ += moved;
        else if (cfg.encoderReversed && moved != 0)
            faulted_ = true;
        else
            pos_ = cfg.encoderReversed ? -command_ : command_;
    }
    overTime_ = 0;
    idleFor_ = gapLimit;
    clearLoop();
}

void Motor::clearLoop() {
    load_ = 0;
    correcting_ = false;
    inPosition_ = 0;
    hunting_ = false;
    hunt_ = 0;
    huntPhase_ = 0;
    seen_.fill(0);
}

void Motor::stepOnce(const MotorConfig& cfg, bool motion) {
    const double turn = cfg.stepsPerTurn;
    if (motion && motion_.idle()) {
        dwellLeft_ -= dt;
        if (dwellLeft_ <= 0) {
            motion_.target = motion_.target == moveHigh * turn ? moveLow * turn : moveHigh * turn;
            dwellLeft_ = moveDwell;
        }
    }
    const double prevMotion = motion_.pos, prevJog = jog_.pos;
    motion_.step(dt, moveTurnsPerS * turn, moveAccel * turn);
    jog_.step(dt, jogTurnsPerS * turn, jogAccel * turn);
    const double sign = cfg.directionReversed ? -1.0 : 1.0;
    const double dCmd = sign * (motion_.pos - prevMotion) + (jog_.pos - prevJog);
    command_ += dCmd;
    cmdVel_ = dCmd / dt;

    if (!enabled_ || faulted_) {
        vel_ *= std::exp(-dt / coastTime);
        if (std::abs(vel_) < 0.01) vel_ = 0;
        pos_ += vel_ * dt;
        overTime_ = 0;
    } else if (!cfg.closedLoop) {
        // Open loop: the rotor follows the steps; nothing watches the encoder.
        pos_ += dCmd;
        vel_ = cmdVel_;
        overTime_ = 0;
    } else {
        // The drive only sees its encoder reading, and that late. A reversed encoder makes the
        // correction push the wrong way, and the error runs away until the drive faults.
        const double before = pos_;
        const double seen = seen_[size_t(seenAt_)];
        seen_[size_t(seenAt_)] = std::round(command_ - measured(cfg));
        seenAt_ = (seenAt_ + 1) % loopDelaySteps;
        if (cmdVel_ != 0) hunting_ = false;
        if (!correcting_ && !hunting_ && std::abs(seen) > cfg.tr) {
            correcting_ = true;
            inPosition_ = 0;
        }
        if (correcting_) {
            inPosition_ = std::abs(seen) <= 1 ? inPosition_ + dt : 0;
            if (inPosition_ >= inPositionFor && cmdVel_ == 0) {
                correcting_ = false;
                // A threshold within the encoder's own flicker never lets the drive rest: it
                // corrects that flicker and swings the rotor about the step until the next move.
                hunting_ = cfg.tr < huntBelow;
            }
        }
        const double correction = correcting_ ? seen * cfg.lp * correctionPerLp * dt : 0;
        // Under way the load holds the rotor back by its lag; at rest nothing drives it, and
        // friction keeps what it can of the lag.
        const double speed = std::abs(cmdVel_) / turn;
        const double lagTarget = cmdVel_ != 0
                                     ? std::copysign(loadAtRest + loadPerTurnPerS * speed, cmdVel_)
                                     : std::clamp(load_, -loadAtRest, loadAtRest);
        const double out = dCmd + correction; // what the drive's output moves
        double dLoad = (lagTarget - load_) * dt / loadLag;
        // The load takes up its lag through the rotor's own motion, never by pushing the
        // rotor against the steps (as on a reversal, when the old lag is given up).
        if (cmdVel_ > 0) dLoad = std::min(dLoad, out);
        if (cmdVel_ < 0) dLoad = std::max(dLoad, out);
        load_ += dLoad;
        double hunt = 0;
        if (hunting_) {
            huntPhase_ += dt / huntPeriod;
            hunt = huntAmplitude(cfg.lp) * std::sin(2 * std::numbers::pi * huntPhase_);
        } else {
            huntPhase_ = 0;
        }
        pos_ += out - dLoad + (hunt - hunt_);
        hunt_ = hunt;
        vel_ = (pos_ - before) / dt;
        if (std::abs(command_ - measured(cfg)) > cfg.el) {
            overTime_ += dt;
            if (overTime_ * 1000.0 > cfg.tl) {
                faulted_ = true;
                jog_.halt();
            }
        } else {
            overTime_ = 0;
        }
    }
    if (cmdVel_ != 0 || std::abs(vel_) > 1.0)
        idleFor_ = 0;
    else
        idleFor_ += dt;
}

bool Motor::jog(int direction, const MotorConfig& cfg) {
    if (!enabled_ || faulted_) return false;
    jog_.target += (direction >= 0 ? 1.0 : -1.0) * jogTurns * cfg.stepsPerTurn;
    return true;
}

void Motor::enable(const MotorConfig& cfg) {
    if (faulted_) return;
    if (!enabled_) {
        // Take the encoder reading as the new commanded position, so the
        // motor does not leap to catch up with steps counted meanwhile.
        command_ = measured(cfg);
        overTime_ = 0;
        clearLoop();
    }
    enabled_ = true;
}

void Motor::disable() {
    enabled_ = false;
    jog_.halt();
}

void Motor::reset(const MotorConfig& cfg) {
    faulted_ = false;
    enabled_ = false;
    jog_.halt();
    enable(cfg);
}

bool Motor::moving() const {
    return cmdVel_ != 0 || std::abs(vel_) > 1.0;
}

long long Motor::steps() const {
    return std::llround(command_);
}

int Motor::followingError(const MotorConfig& cfg) const {
    return static_cast<int>(std::llround(command_ - measured(cfg)));
}

double Motor::current(const MotorConfig& cfg) const {
    if (!enabled_ || faulted_) return 0;
    const double amps = ampsOfCode[std::clamp(cfg.cu, 1, 7) - 1];
    if (cfg.idleReduction && idleFor_ >= idleAfter)
        return amps * idleShareOfCode[std::clamp(cfg.id, 1, 3) - 1];
    return amps;
}

} // namespace sim
