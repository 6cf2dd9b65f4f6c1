#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

// Long walks that the person can stop by their name ("projects", "space") while they run.
namespace pocavel::cancel {

// What a stopped scan answers.
inline constexpr const char* kCancelledError = "スキャンを中止しました / The scan was cancelled";

// A running scan, stoppable from the moment it exists until it is destroyed.
class Scope {
public:
    explicit Scope(std::string scan);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    const std::atomic<bool>& flag() const { return *flag_; }
    bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::string scan_;
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Stops every running scan of that name; whether one was running.
bool request(std::string_view scan);

}  // namespace pocavel::cancel
