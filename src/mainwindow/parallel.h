// Work shared out over a few threads, as the sort and quick find do with a
// long list: how many threads, and running the parts and waiting for all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

// The threads one job is shared out over: one per core, at most 8.
inline size_t parallelThreads() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// Calls part(0) .. part(parts - 1), part 0 on the calling thread and every
// other on a thread of its own, and returns once all of them have ended.
template <typename Part>
void runInParallel(size_t parts, const Part& part) {
    struct Workers {
        std::vector<std::thread> threads;
        // Also when starting a thread or part 0 fails: none is left running.
        ~Workers() {
            for (auto& t : threads)
                t.join();
        }
    } workers;
    workers.threads.reserve(parts > 0 ? parts - 1 : 0);
    for (size_t t = 1; t < parts; ++t)
        workers.threads.emplace_back([&part, t] { part(t); });
    if (parts > 0)
        part(0);
}
