#pragma once
// Waiting on the main thread's event loop, as the window's own code waits:
// asleep in the dispatcher until an event comes, never spinning.
#include <functional>

namespace support {

// Runs the event loop until done() holds; false when deadlineMs passed first.
// done() is also looked at every 10 ms, for conditions that another thread
// sets without posting an event here.
bool pumpUntil(const std::function<bool()>& done, int deadlineMs = 10000);

// Runs the event loop for ms milliseconds. Adds no wake-ups of its own but
// the one that ends it, so the loop's own wake-ups can be counted meanwhile.
void runFor(int ms);

} // namespace support
