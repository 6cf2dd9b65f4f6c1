/*
 * Counts live Hold objects under one mutex; the destructor that brings the count to zero wakes
 * every thread blocked in wait_idle, which then rechecks the count before returning.
 */
#include "core/background.hpp"

#include <condition_variable>
#include <mutex>

namespace pocavel::background {

namespace {
std::mutex mutex;
std::condition_variable idle;
int running = 0;
}  // namespace

Hold::Hold() {
    std::lock_guard lock(mutex);
    ++running;
}

Hold::~Hold() {
    std::lock_guard lock(mutex);
    if (--running == 0) idle.notify_all();
}

void wait_idle() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [] { return running == 0; });
}

}  // namespace pocavel::background
