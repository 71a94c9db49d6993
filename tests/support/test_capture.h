#pragma once
// What a call prints on standard output, kept off the test's own output.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace testenv {

template <typename F>
std::string captured(F&& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace testenv
