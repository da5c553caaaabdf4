// Starting threads with one 32-bit argument and asking them to stop.
//
// Threads cannot be killed safely here, so StopThread is cooperative: it marks the thread as
// stopped and cancels at once every HTTP transfer that thread has under way; code that waits on a
// stopped thread's behalf (the request runner) returns early. Handles are never reused.
#pragma once

#include <cstdint>
#include <functional>

namespace lg {

using ThreadHandle = std::uint32_t;  // 0 = none
using ThreadRoutine = void (*)(std::uint32_t argument);

// Starts routine(threadArgument) on a new detached thread; 0 when no thread could be started.
ThreadHandle LaunchThread(ThreadRoutine threadRoutine, std::uint32_t threadArgument = 0);
// True when the thread was still running and is now asked to stop; false for 0, an unknown
// handle, or a thread that has ended.
bool StopThread(ThreadHandle handle);

// The handle of the calling thread when LaunchThread started it, else 0.
ThreadHandle CurrentThreadHandle();
// True when StopThread was called for the calling thread.
bool CurrentThreadStopRequested();
// True while the thread runs its routine.
bool ThreadIsRunning(ThreadHandle handle);
// Blocks until the thread has ended (true), timeoutMs has passed (false), or the calling thread
// itself is asked to stop (false). Does not poll.
bool WaitThread(ThreadHandle handle, std::uint32_t timeoutMs);

// Called (on the stopping thread) with the handle of every thread that StopThread stops, so that
// layers that run work on a thread's behalf can cancel it. Returns an id for RemoveStopListener,
// which returns only when no call of that listener is under way. A listener must be quick and
// must not add or remove listeners itself.
int AddStopListener(std::function<void(ThreadHandle)> listener);
void RemoveStopListener(int id);

}  // namespace lg
