#pragma once

#include <functional>

namespace holvik_test {

// Runs the calling thread's events until `done` holds or `timeoutMs` has
// passed, and returns `done()`. The thread sleeps while no event comes, so a
// test that waits leaves the processor to the tests beside it; `done` is
// asked after each round of events and at least every few milliseconds, for
// what other threads change without posting an event.
bool runEventsUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the calling thread's events for `ms` milliseconds.
void runEventsFor(int ms);

}  // namespace holvik_test
