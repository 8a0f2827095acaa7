// SPDX-License-Identifier: GPL-3.0-or-later
// Work shared out over a few threads, as the sort and quick find do with a
// long list: how many threads, and running the parts and waiting for all.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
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

// Calls work(t, c) once for every chunk c from 0 to chunks - 1, on the
// calling thread (t 0) and up to threads - 1 others (t 1 ..), each taking
// the next chunk that none has taken, so that the chunks of one t come in
// increasing order. Returns once every chunk is done. A thread that starts
// only after all chunks were taken (on a busy machine it may start late)
// calls nothing and is not waited for; when no more threads can be started,
// those there are do the work. `work` must not throw.
template <typename Work>
void runChunksInParallel(size_t chunks, size_t threads, const Work& work) {
    struct Job {
        std::atomic<size_t> next{0};
        size_t chunks = 0;
        const Work* work = nullptr;
        std::mutex mutex;
        std::condition_variable allDone;
        size_t done = 0;  // under mutex

        void take(size_t t) {
            size_t mine = 0;
            for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks; ++mine)
                (*work)(t, c);
            if (mine == 0)
                return;
            const std::lock_guard lock(mutex);
            done += mine;
            if (done == chunks)
                allDone.notify_all();
        }
    };
    auto job = std::make_shared<Job>();
    job->chunks = chunks;
    job->work = &work;
    for (size_t t = 1; t < threads && t < chunks; ++t) {
        try {
            std::thread([job, t] { job->take(t); }).detach();
        } catch (const std::exception&) {
            break;  // no more threads: those there are take every chunk
        }
    }
    job->take(0);
    std::unique_lock lock(job->mutex);
    job->allDone.wait(lock, [&] { return job->done == chunks; });
}
