// SPDX-License-Identifier: GPL-3.0-or-later
// Acting on a dialog from inside the modal loop that a test is about to
// start: the test sets a watcher up, then runs the command that opens the
// dialog; the watcher looks for the dialog from the event loop and, once it
// is there, acts on it once.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <functional>

// The modal dialog of that type that is up now, if any.
template <typename Dialog>
Dialog* modalDialog() {
    return qobject_cast<Dialog*>(QApplication::activeModalWidget());
}

// Polls `find` every `intervalMs` for as long as this lives and runs `act`
// on the first dialog it returns; acted() tells whether that happened.
template <typename Dialog>
class WhenShown {
public:
    WhenShown(std::function<Dialog*()> find, std::function<void(Dialog&)> act, int intervalMs = 10)
        : m_find(std::move(find)), m_act(std::move(act)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            Dialog* d = m_find();
            if (d == nullptr)
                return;
            m_poll.stop();
            m_acted = true;
            m_act(*d);
        });
        m_poll.start(intervalMs);
    }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

    bool acted() const { return m_acted; }

private:
    std::function<Dialog*()> m_find;
    std::function<void(Dialog&)> m_act;
    QTimer m_poll;
    bool m_acted = false;
};

// Runs `open`, which shows `dialog` and waits in its modal loop, and runs
// `interact` inside that loop once the dialog is visible. A dialog that
// `interact` leaves open fails the test and is closed with `close`. True
// when the dialog was shown at all.
template <typename Dialog>
bool interactWith(
    Dialog& dialog, const std::function<void()>& open, const std::function<void(Dialog&)>& interact,
    const std::function<void(Dialog&)>& close = [](Dialog& d) { d.reject(); }) {
    WhenShown<Dialog> shown([&dialog] { return dialog.isVisible() ? &dialog : nullptr; },
                            [&](Dialog& d) {
                                interact(d);
                                if (d.isVisible()) {
                                    ADD_FAILURE()
                                        << d.objectName().toStdString() << " was still open";
                                    close(d);
                                }
                            },
                            0);
    open();
    return shown.acted();
}
