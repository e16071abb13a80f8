#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// For tests that hand a FIFO to code that must refuse it without waiting: should the code
// wait for the other end after all, the other end comes after a second, so the test fails
// instead of hanging.
#include <functional>
#include <string>

namespace qm::test {

// Runs `call`; true when it returned without anyone opening the other end of `fifo`.
bool ReturnsWithoutTheOtherEnd(const std::string& fifo, const std::function<void()>& call);

} // namespace qm::test
