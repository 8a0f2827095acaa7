// SPDX-License-Identifier: GPL-3.0-or-later
// Work shared out over a few threads, as the sort and quick find do with a
// long list: how many threads, and running the parts and waiting for all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

// The threads one job is shared out over: one per core, at most 16.
inline size_t parallelThreads() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
}

// The threads for `items` items of work, when fewer than `itemsPerShare`
// items are not worth a thread of their own: at least 1, at most
// parallelThreads().
inline size_t parallelShares(size_t items, size_t itemsPerShare) {
    return std::clamp<size_t>(items / std::max<size_t>(itemsPerShare, 1), 1, parallelThreads());
}

// Calls share(0) .. share(shares - 1), the first on the calling thread and
// every other on a thread of its own, and returns once all have ended.
template <typename Share>
void runInParallel(size_t shares, const Share& share) {
    struct Workers {
        std::vector<std::thread> threads;
        // Also when starting a thread or the first share fails: none is left
        // running.
        ~Workers() {
            for (auto& t : threads)
                t.join();
        }
    } workers;
    workers.threads.reserve(shares > 0 ? shares - 1 : 0);
    for (size_t t = 1; t < shares; ++t)
        workers.threads.emplace_back([&share, t] { share(t); });
    if (shares > 0)
        share(0);
}
