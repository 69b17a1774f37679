#pragma once
// Hands the freed heap back to the system on a thread of its own.
//
// malloc_trim(0) walks every arena of the process and gives each free page
// back with a system call whose TLB flush reaches every core the process
// runs on; where that is costly (a virtual machine), with the renderer's
// large buffers in the heap, one trim took from a few to several hundred
// milliseconds. The
// screen thread trims after every list rebuild and every channel change
// (the reception poll's restart), right where the engine's video output is
// taken: it asks here instead, and goes on. Requests that come while a trim
// waits are served by that trim; one that comes while a trim runs gets one
// more after it, so memory freed before a request is always offered back.

#include <functional>

namespace heaptrim {

// Asks for a trim; returns at once.
void request();

// Waits until no trim is asked for or running; false after timeoutMs.
bool waitIdle(int timeoutMs);

// Replaces what a trim does (malloc_trim(0)) for a test, which may hold it
// to see who waits for it; an empty function restores it. Not while a trim
// runs.
void setTrimForTest(std::function<void()> trim);

}  // namespace heaptrim
