// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of an open serial port on a pseudo-terminal:
//  - IdleCpu: CPU time the process spends over 2 s while a port is open and
//    nothing arrives (the threads block in poll; aim: none to speak of);
//  - ClosePort: time to close a port whose threads are idle (aim: 50 ms);
//  - AnswerLatency: from the far side's last byte of a modem answer to the
//    OnReceiveData call (aim: 300 ms; the 250 ms quiet interval is most of it).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <string>
#include <thread>

#include "core/dial/serialport.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
};

double processCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void openOn(SerialPort& comm, const Pty& pty) {
    comm.CommPort = QStringLiteral("COM1");
    comm.BaudRate = 19200;
    comm.setPortDevices({{1, pty.path}});
    comm.OpenPort();
}

void IdleCpu(benchmark::State& state) {
    Pty pty;
    SerialPort comm;
    openOn(comm, pty);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // threads settled
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu = processCpuSeconds() - before;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["cpu_ms_per_2s"] = cpu * 1000;
    comm.ClosePort();
}
BENCHMARK(IdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void ClosePort(benchmark::State& state) {
    Pty pty;
    SerialPort comm;
    for (auto _ : state) {
        state.PauseTiming();
        openOn(comm, pty);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both threads idle
        state.ResumeTiming();
        const auto start = Clock::now();
        comm.ClosePort();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(ClosePort)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void AnswerLatency(benchmark::State& state) {
    Pty pty;
    SerialPort comm;
    Clock::time_point arrived;
    bool got = false;
    comm.OnReceiveData = [&](const char*, uint16_t) {
        arrived = Clock::now();
        got = true;
    };
    openOn(comm, pty);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto _ : state) {
        got = false;
        const char answer[] = "\r\nOK\r\n";
        if (::write(pty.master, answer, sizeof answer - 1) != sizeof answer - 1)
            state.SkipWithError("write failed");
        const auto sent = Clock::now();
        while (!got)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
        state.SetIterationTime(std::chrono::duration<double>(arrived - sent).count());
    }
    comm.ClosePort();
}
BENCHMARK(AnswerLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
