// SPDX-License-Identifier: GPL-3.0-or-later
// A status reporter that behaves like the main window's status line, for
// the benchmarks of how long the window goes without events.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <chrono>

#include "core/model/statusreporter.h"

// Like the main window's status line: keeps the texts, lets events through
// when 30 ms have passed, and notes when it did.
class WindowLikeReporter : public StatusReporter {
public:
    explicit WindowLikeReporter(bool processEvents = false) : m_process(processEvents) {
        m_since.start();
        m_lastCall = m_lastEvents = std::chrono::steady_clock::now();
    }
    void UpdateStatusLine(int panel, const QString& text) override {
        m_text[panel == 0 ? 0 : 1] = text;
        auto now = std::chrono::steady_clock::now();
        maxCallGapMs = std::max(maxCallGapMs, msOf(now - m_lastCall));
        m_lastCall = now;
        if (!eventsDue())
            return;
        if (m_process)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        maxEventGapMs = std::max(maxEventGapMs, msOf(now - m_lastEvents));
        m_lastEvents = std::chrono::steady_clock::now();
        if (m_text[0] != m_shownCount) {
            m_shownCount = m_text[0];
            ++countsShown;
        }
        m_since.restart();
    }
    bool eventsDue() const override { return m_since.elapsed() >= 30; }
    // The time from the last event moment to the end of the operation counts too.
    void finish() {
        maxEventGapMs =
            std::max(maxEventGapMs, msOf(std::chrono::steady_clock::now() - m_lastEvents));
    }

    double maxCallGapMs = 0;
    double maxEventGapMs = 0;
    int countsShown = 0;

private:
    static double msOf(std::chrono::steady_clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }
    bool m_process;
    QElapsedTimer m_since;
    std::chrono::steady_clock::time_point m_lastCall, m_lastEvents;
    QString m_text[2];
    QString m_shownCount;
};
