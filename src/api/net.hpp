// The process's one network thread, on which every HTTP transfer and WebSocket runs; callers
// block on their own threads. It starts on first use.
#pragma once

namespace lapdeck::api {

// Aborts every transfer and WebSocket in flight (their callers get the error "network is shut
// down"), makes every later call fail at once with that error, and stops the network thread.
// Returns within about 200 ms whatever the thread does; idempotent; safe from any thread.
void ShutdownNetwork();

// True when ShutdownNetwork gave up waiting for the network thread: it is still blocked in
// something, so the process must end with _exit, not with exit-time clean-up under it.
bool NetworkThreadStuck();

// True once ShutdownNetwork has begun: an error seen after it is the program ending, not a fault.
bool NetworkIsShutDown();

}  // namespace lapdeck::api
