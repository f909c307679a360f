#pragma once

#include <functional>

namespace testsupport {

// Does action, then polls for condition; up to three times, 10 s each. For a post to a program
// that has just connected: one sent while the broker still reads the program's subscriptions
// reaches nobody. The action posts each time: a set of a value already stored posts nothing.
bool eventuallyAfter(const std::function<void()>& action, const std::function<bool()>& condition);

} // namespace testsupport
