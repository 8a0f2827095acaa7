// SPDX-License-Identifier: GPL-3.0-or-later
// Shared helpers of the serial tests: a SerialPort with a log in a temporary
// directory and recorders for what reaches the user-interface thread.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <string>
#include <vector>

#include "core/dial/serialport.h"

namespace commtest {

// The log's lines; every line must end in CR LF.
inline std::vector<std::string> readLog(const QString& path) {
    QFile f(path);
    std::vector<std::string> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    const std::string all = f.readAll().toStdString();
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CR LF: " << all.substr(start);
            break;
        }
        const std::string line = all.substr(start, end - start);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

inline bool logHas(const QString& path, const std::string& line) {
    const auto lines = readLog(path);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Waits until the log holds `line` `times` times, without letting events
// through, so that what the threads posted meanwhile stays queued.
inline bool waitForLogLines(const QString& path, const std::string& line, long times) {
    QDeadlineTimer limit(20000);
    for (;;) {
        const auto lines = readLog(path);
        if (std::count(lines.begin(), lines.end(), line) >= times)
            return true;
        if (limit.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

// The entries of a directory such as /proc/self/fd or /proc/self/task.
inline int countEntries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// What the owner of a SerialPort sees.
struct Recorder {
    std::vector<std::string> chunks;
    std::vector<int> lengths;
    int hangups = 0;

    void attach(SerialPort& comm) {
        comm.OnReceiveData = [this](const char* buffer, uint16_t length) {
            chunks.emplace_back(buffer);
            lengths.push_back(length);
        };
        comm.OnRequestHangup = [this, &comm](QObject* sender) {
            EXPECT_EQ(sender, &comm);
            ++hangups;
        };
    }
    std::string joined() const {
        std::string s;
        for (const auto& c : chunks)
            s += c;
        return s;
    }
};

// Whether the process is back to `count` threads. A joined thread leaves the
// kernel's list a moment after the join has returned, so this waits for it.
inline bool threadsBackTo(int count) {
    QDeadlineTimer limit(20000);
    while (countEntries("/proc/self/task") != count) {
        if (limit.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Delivers what the port's threads posted. After ClosePort they have ended,
// so everything they will ever post is queued already.
inline void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace commtest
