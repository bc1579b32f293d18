// Turns the library's debug lines on for the whole dxtrade test program
// (before any module reads the switch) and captures them per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quorvane::dxtrade::testing_support {

inline const bool DEBUG_SWITCHED_ON = (setenv("QUORVANE_DEBUG", "1", 1), true);

template <typename Fn>
std::string captured_debug(Fn&& fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace quorvane::dxtrade::testing_support
