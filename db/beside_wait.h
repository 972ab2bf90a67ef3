#pragma once
// A short read on a thread of its own while the calling thread's event loop
// keeps serving timers and sockets (the terminals' answers).  A user's
// clicks and keys wait until the read is done, so a window cannot re-enter
// the handler that is waiting.
#include <functional>

namespace vkt
{

// Runs work on another thread and returns when it is done; meanwhile the
// caller's events are served, user input excluded.  work touches nothing of
// the calling thread's (its own connection, its own results).
void RunWhileServingEvents(const std::function<void()> &work);

} // namespace vkt
