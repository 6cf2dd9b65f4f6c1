/*
 * Keeps a registry from scan name to the cancel flags of live Scope objects, guarded by one mutex;
 * request sets every flag under a name and each scan polls its own flag. Several scopes may share
 * a name, so the destructor erases only the entry holding its own flag, leaving the others
 * stoppable.
 */
#include "core/cancel.hpp"

#include <map>
#include <mutex>

namespace pocavel::cancel {
namespace {

std::mutex mutex;
std::multimap<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>>& running() {
    static auto* scans = new std::multimap<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>>();
    return *scans;
}

}  // namespace

Scope::Scope(std::string scan) : scan_(std::move(scan)), flag_(std::make_shared<std::atomic<bool>>(false)) {
    std::lock_guard lock(mutex);
    running().emplace(scan_, flag_);
}

Scope::~Scope() {
    std::lock_guard lock(mutex);
    auto [from, to] = running().equal_range(scan_);
    for (auto it = from; it != to; ++it) {
        if (it->second == flag_) {
            running().erase(it);
            break;
        }
    }
}

bool request(std::string_view scan) {
    std::lock_guard lock(mutex);
    auto [from, to] = running().equal_range(scan);
    for (auto it = from; it != to; ++it) it->second->store(true);
    return from != to;
}

}  // namespace pocavel::cancel
