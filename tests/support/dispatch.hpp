#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string_view>

#include "bridge/dispatcher.hpp"

namespace pocavel::testing {

// Dispatches one call and waits for its one answer; a second answer fails the test.
inline bridge::Answer answer_of(const bridge::Dispatcher& dispatcher, std::string_view name, const Json& args,
                                const bridge::CallContext& context = {}) {
    auto answered = std::make_shared<std::promise<bridge::Answer>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    auto future = answered->get_future();
    dispatcher.dispatch(name, args, context, [answered, count](bridge::Answer a) {
        if (count->fetch_add(1) == 0) answered->set_value(std::move(a));
        else ADD_FAILURE() << "answered twice";
    });
    return future.get();
}

}  // namespace pocavel::testing
