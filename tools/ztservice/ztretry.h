#pragma once
#include <algorithm>

// Delay before the next attempt at a command that did not get through (lost connection, lock,
// deadlock, unknown outcome): doubling from firstMs after each failure, never above maxMs.
// failures counts the failed attempts so far (1 after the first).
constexpr int RetryDelayMs(int failures, int firstMs = 1000, int maxMs = 300000)
{
    long long delay = std::max(firstMs, 1);
    for (int i = 1; i < failures && delay < maxMs; ++i)
        delay *= 2;
    return int(std::min<long long>(delay, maxMs));
}
