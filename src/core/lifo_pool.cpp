/*
 * Runs posted tasks on worker threads that share one vector used as a stack under one mutex; each
 * post wakes one worker, and the destructor sets stopping_ and wakes them all before joining.
 */
#include "core/lifo_pool.hpp"

namespace pocavel {

LifoPool::LifoPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

LifoPool::~LifoPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

void LifoPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void LifoPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        auto task = std::move(tasks_.back());
        tasks_.pop_back();
        // The lock is released while the task runs, so other workers keep taking tasks and a task
        // may call post without deadlocking.
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace pocavel
