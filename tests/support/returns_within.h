// A call that may never return, such as one waiting for an audio server that went away.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

// A call stuck for good may hold the player's lock, so nothing after it could run: the program
// ends with the failure, naming the call, instead of waiting for the test's timeout.
inline void ReturnsWithin(std::chrono::seconds bound, const char *what, std::function<void()> call) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([call = std::move(call), done] {
        call();
        done->set_value();
    }).detach();
    if (returned.wait_for(bound) == std::future_status::ready) return;
    ADD_FAILURE() << what << " did not return within " << bound.count() << " s";
    std::fflush(stdout);
    std::_Exit(1);
}
