#pragma once
// The check at the entry of every operation that may only run on the main thread. A call from
// another thread is a programming error that would race with the main thread's state, so it is
// stopped at once, where it happened, rather than left to corrupt something later.
//
// Callable from any thread (that is its point). It asks the installed main queue; while no queue
// is installed the process has not started its other threads yet (a queue is installed at
// start-up before any other thread uses it, and tests install theirs before they start workers),
// so the calling thread is taken to be the main thread and the check passes.

namespace Platform {

/// Returns when called on the main thread (or before a main queue is installed). Otherwise writes
/// "quorvel: <operation> called off the main thread" to standard error and aborts.
void assertMainThread(const char* operation);

}  // namespace Platform
