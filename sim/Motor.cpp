#include "sim/Motor.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Mechanics and moves, in turns so that they look alike at every resolution.
constexpr double motorMaxTurnsPerS = 5.0;
constexpr double motorLag = 0.02;  // s: how fast the rotor takes up a new speed
constexpr double coastTime = 0.05; // s: an unpowered rotor stops within a few of these
constexpr double jogTurns = 1.0, jogTurnsPerS = 1.0, jogAccel = 5.0;
// The move swings between 1 and 3 turns, so that after its first leg the
// counts stay clear of the wrap at 0.
constexpr double moveLow = 1.0, moveHigh = 3.0, moveTurnsPerS = 2.0, moveAccel = 8.0,
                 moveDwell = 0.4;
constexpr double holdGain = 8.0;  // 1/s: the stepper's own pull onto the commanded step
constexpr double idleAfter = 0.5; // s without motion before the idle reduction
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
        // The drive only sees its encoder reading; it drives the rotor with
        // the commanded speed, the stepper's weak pull onto the commanded
        // step, and a correction of the error beyond the threshold. A reversed encoder makes that
        // correction push the wrong way, and the error runs away until the drive faults.
        const double e = command_ - measured(cfg);
        const double beyond = std::abs(e) - cfg.tr;
        const double correction =
            e * holdGain + (beyond > 0 ? std::copysign(beyond, e) * cfg.lp / 10.0 : 0.0);
        const double vmax = motorMaxTurnsPerS * turn;
        const double demand = std::clamp(cmdVel_ + correction, -vmax, vmax);
        vel_ += (demand - vel_) * dt / motorLag;
        pos_ += vel_ * dt;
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
