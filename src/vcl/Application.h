#pragma once
// The event pump that the logic's waits are built on.
#include <QString>
#include <functional>

namespace vcl {

// Runs every event that is pending (timer ticks, port hand-overs, input,
// repaints, posted calls) inside the caller and returns once none is left.
// Never blocks waiting for new events.
void processMessages();

// Runs every pending event; when none was pending, sleeps until the next one
// arrives (a timer tick, a port event, input, a wakeUp()) and runs it. This is
// the pass a waiting loop makes, so a wait costs no CPU while nothing happens.
void processMessagesOrWait();

// Wakes a processMessagesOrWait() that sleeps on the main thread. Safe to call
// from any thread; for conditions set by other threads.
void wakeUp();

// The warning sound of a refused key (QApplication::beep by default). Tests
// put a counter here. Returns the previous one.
using Beeper = std::function<void()>;
Beeper setBeeper(Beeper beeper);
void beep();

} // namespace vcl
