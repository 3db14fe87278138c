#pragma once
// The job queue's thread start, replaceable so that a failing thread start can be tested.

#include <functional>
#include <thread>

namespace BvMcp::detail {

// Makes the thread of a job.
using ThreadStarter = std::thread (*)(std::function<void()> body);
void setThreadStarter(ThreadStarter starter);  // nullptr restores std::thread

} // namespace BvMcp::detail
