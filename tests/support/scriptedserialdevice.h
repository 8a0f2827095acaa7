// SPDX-License-Identifier: GPL-3.0-or-later
// A serial device for tests: every answer of the port (opens, reads, line
// errors, writes and waits) is played from a script, so that each failure
// the serial threads handle can be made to happen at a chosen moment. Calls
// come from three threads; the script is guarded by one lock.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/dial/serialdevice.h"

namespace serial {

class ScriptedSerialDevice : public SerialDevice {
public:
    // A wait step that blocks until the stop signal is set, then reports it.
    static constexpr int kUntilStop = -1000;
    // An idle-wait step that blocks until the stop signal is set and then
    // reports new input, as when a request and the stop arrive together.
    static constexpr int kInputAfterStop = -1001;
    // startWrite/writeResult count meaning "everything that was asked for".
    static constexpr uint32_t kAll = 0xFFFFFFFFu;

    struct Step {
        IoResult result;
        std::string data;   // bytes a completed read delivers
        uint32_t mask = 0;  // event mask of a completed line wait
    };
    struct LineErrors {
        int error = 0;
        uint32_t flags = 0;
    };

    ScriptedSerialDevice();
    ~ScriptedSerialDevice() override;

    // --- script; each queue is played front to back, defaults when empty ---
    OpenResult openResult = OpenResult::Ok;
    int openErrno = ENOENT;
    bool speedAccepted = true;
    // Empty queues: mask accepted; line waits and reads pending; reader
    // waits block until the stop signal or a new step; read results give 0
    // bytes; writes take everything; writer waits report completion.
    void pushLineMask(int error);
    void pushLineWait(Step s);
    void pushLineWaitResult(Step s);
    void pushLineErrors(LineErrors e);
    void pushRead(Step s);
    void pushReadResult(Step s);
    void pushReaderWait(int result, int error = 0);
    void pushWrite(Step s);
    void pushWriterWait(int result, int error = 0);
    void pushWriteResult(Step s);
    void pushIdleWait(int result, int error = 0);
    // A completed read delivering `bytes`, as the reader's next wait.
    void deliver(const std::string& bytes);

    // --- what happened ---
    std::string openedPath() const;
    int speed() const;
    int readInterval() const;
    std::string written() const;
    std::vector<unsigned> purges() const;
    int closeCount() const;
    int writeStarts() const;
    int idleWaitCalls() const;

    OpenResult open(const std::string& path) override;
    bool setSpeed(int baud) override;
    bool setReadInterval(int milliseconds) override;
    void purge(unsigned flags) override;
    void close() override;

    int setLineErrorMask() override;
    IoResult startLineWait(uint32_t& mask) override;
    IoResult startRead(char* buffer, uint32_t size) override;
    int waitReader(const StopSignal& stop) override;
    IoResult lineWaitResult(uint32_t& mask) override;
    IoResult readResult() override;
    int clearLineErrors(uint32_t& flags) override;

    IoResult startWrite(const char* data, uint32_t size) override;
    int waitWriter(const StopSignal& stop) override;
    IoResult writeResult() override;
    int waitWriterIdle(const StopSignal& stop, int queueFd) override;

private:
    struct Wait {
        int result;
        int error;
    };
    void wake();
    // Pops the next wait step; without one blocks until a step is queued
    // or the stop signal is set. Takes and gives back the lock.
    int nextWait(std::deque<Wait>& q, const StopSignal& stop, std::unique_lock<std::mutex>& lock);
    static uint32_t take(const Step& s, uint32_t asked);

    mutable std::mutex m_mutex;
    int m_wakeFd = -1;

    std::string m_openedPath;
    int m_speed = 0;
    int m_interval = 0;
    std::string m_written;
    std::vector<unsigned> m_purges;
    int m_closes = 0;
    int m_writeStarts = 0;
    int m_idleWaitCalls = 0;

    std::deque<int> m_lineMask;
    std::deque<Step> m_lineWaits, m_lineWaitResults, m_reads, m_readResults, m_writes,
        m_writeResults;
    std::deque<LineErrors> m_lineErrors;
    std::deque<Wait> m_readerWaits, m_writerWaits, m_idleWaits;

    char* m_readBuffer = nullptr;
    uint32_t m_readSize = 0;
    const char* m_writeData = nullptr;
    uint32_t m_writeSize = 0;
};

}  // namespace serial
