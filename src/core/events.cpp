#include "core/events.hpp"

#include <map>
#include <mutex>

namespace pocavel::events {

namespace {
std::mutex sinks_mutex;
std::map<int, Sink>& sinks() {
    static std::map<int, Sink> all;
    return all;
}
int next_id = 1;
}  // namespace

int add_sink(Sink sink) {
    std::lock_guard lock(sinks_mutex);
    int id = next_id++;
    sinks().emplace(id, std::move(sink));
    return id;
}

void remove_sink(int id) {
    std::lock_guard lock(sinks_mutex);
    sinks().erase(id);
}

void emit(const std::string& name, const Json& payload) {
    std::map<int, Sink> snapshot;
    {
        std::lock_guard lock(sinks_mutex);
        snapshot = sinks();
    }
    for (const auto& [id, sink] : snapshot) sink(name, payload);
}

}  // namespace pocavel::events
