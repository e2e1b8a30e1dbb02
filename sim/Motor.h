// The closed-loop stepper behind the simulated drive: a step input that
// counts commanded steps, a motor with an encoder, and the drive's loop
// between them. It advances in fixed 1 ms steps of steady-clock time, only
// when somebody asks for its state, so it costs nothing while nobody polls.
#pragma once

#include "sim/Options.h"

#include <array>
#include <random>

namespace sim {

// The correction speed the model settles fastest with, the other settings at their power-up
// values, for jogs of one turn judged at the monitor's record spacing: below it the correction
// creeps in, from 500 on it swings back past the step out of a band of 5 counts. A sweep's
// recommendation for the simulated drive is this value.
inline constexpr int bestCorrectionSpeed = 450;

// What the motor needs of the drive's parameters, derived from Parameters.
struct MotorConfig {
    bool closedLoop = true;
    bool encoderReversed = false;   // the drive reads the encoder backwards
    bool directionReversed = false; // step input counts the other way
    bool idleReduction = true;
    int stepsPerTurn = 1000;
    int tr = 10, lp = 400, el = 30, tl = 400, cu = 4, id = 2;

    static MotorConfig from(const Parameters& p);
};

// A point moving towards a target with limited speed and acceleration.
struct Profile {
    double pos = 0, vel = 0, target = 0;
    void step(double dt, double vmax, double amax);
    bool idle() const { return pos == target && vel == 0; }
    void halt() {
        target = pos;
        vel = 0;
    }
};

class Motor {
public:
    explicit Motor(Clock::time_point now) : simTime_(now) {}

    void advanceTo(Clock::time_point now, const MotorConfig& cfg, bool motion);

    // Jog one turn forward (+1) or backward (-1); refused (false) while
    // disabled or faulted.
    bool jog(int direction, const MotorConfig& cfg);
    void enable(const MotorConfig& cfg); // refused while faulted; re-references the step count
    void disable();
    void reset(const MotorConfig& cfg); // clears a fault, stops jogs, enables

    bool enabled() const { return enabled_; }
    bool faulted() const { return faulted_; }
    bool moving() const;
    long long steps() const;
    double measured(const MotorConfig& cfg) const { return cfg.encoderReversed ? -pos_ : pos_; }
    int followingError(const MotorConfig& cfg) const;
    double current(const MotorConfig& cfg) const; // amperes, without ripple

    static constexpr double dt = 0.001; // seconds per integration step
    // How far the drive's view of the error lags the rotor: the loop's delay (encoder filter
    // and update period), in integration steps.
    static constexpr int loopDelaySteps = 145;

private:
    void stepOnce(const MotorConfig& cfg, bool motion);
    void fastForward(const MotorConfig& cfg);

    Clock::time_point simTime_;
    Profile motion_;       // the external back-and-forth move
    double dwellLeft_ = 0; // seconds until the next leg of it
    Profile jog_;
    double command_ = 0; // commanded position, steps
    double cmdVel_ = 0;  // steps per second in the last step
    double pos_ = 0;     // rotor position in step units
    double vel_ = 0;
    double overTime_ = 0; // seconds the error has been beyond the limit
    double idleFor_ = 10; // seconds without motion
    bool enabled_ = true;
    bool faulted_ = false;

    // The closed loop (Motor.cpp and sim/README.md say how it works).
    double load_ = 0; // the rotor's lag behind the drive's output under the load, steps
    bool correcting_ = false;
    double inPosition_ = 0; // seconds the error the drive sees has been within a count
    bool hunting_ = false;
    double hunt_ = 0;      // the rotor's swing while the drive hunts at rest, steps
    double huntPhase_ = 0; // in periods
    std::array<double, loopDelaySteps> seen_{}; // the errors the drive read, oldest at seenAt_
    int seenAt_ = 0;
    void clearLoop();
};

} // namespace sim
