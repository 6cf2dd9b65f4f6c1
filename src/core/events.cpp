/*
 * Keeps registered sinks in a map keyed by ever-increasing ids under one mutex; add_sink returns
 * the id that remove_sink takes later, and ids are not reused.
 */
#include "core/events.hpp"

#include <map>
#include <mutex>

namespace pocavel::events {

namespace {
// Never destroyed: a worker may still emit while the process exits.
struct Registry {
    std::mutex mutex;
    std::map<int, Sink> sinks;
    int next_id = 1;
};
Registry& registry() {
    static auto* r = new Registry();
    return *r;
}
}  // namespace

int add_sink(Sink sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    int id = r.next_id++;
    r.sinks.emplace(id, std::move(sink));
    return id;
}

void remove_sink(int id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.erase(id);
}

void emit(const std::string& name, const Json& payload) {
    std::map<int, Sink> snapshot;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // Sinks are called on a copy taken under the lock, so a sink may add or remove sinks or
        // emit without deadlocking, and a sink removed meanwhile may still receive this event.
        snapshot = r.sinks;
    }
    for (const auto& [id, sink] : snapshot) sink(name, payload);
}

}  // namespace pocavel::events
