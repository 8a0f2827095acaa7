// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/windowplacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace windowplacement {
namespace {

struct Request {
    QPoint frameTopLeft;
    QSize size;
    QPointer<QScreen> screen;
};

// The frame the window manager has drawn around `window`; none while it has
// not framed the window (or draws no frame at all).
QMargins drawnFrame(const QWidget* window) {
    if (window == nullptr || !window->isWindow() || !window->isVisible())
        return {};
    const QWindow* handle = window->windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

int clampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

QScreen* screenFor(const Request& r) {
    if (r.screen)
        return r.screen;
    // Bounds from the settings file may be anything: the middle is worked
    // out wide enough not to overflow.
    const QPoint middle(
        clampToInt(std::int64_t{r.frameTopLeft.x()} + std::int64_t{r.size.width()} / 2),
        clampToInt(std::int64_t{r.frameTopLeft.y()} + std::int64_t{r.size.height()} / 2));
    if (QScreen* s = QGuiApplication::screenAt(middle))
        return s;
    return QGuiApplication::primaryScreen();
}

// Where a frame of `outer` size at `topLeft` goes to lie on `area`; a
// frame larger than the area starts at its top-left corner.
QPoint fittedTopLeft(const QPoint& topLeft, const QSize& outer, const QRect& area) {
    const int left = std::clamp(topLeft.x(), area.left(),
                                std::max(area.left(), area.left() + area.width() - outer.width()));
    const int top = std::clamp(topLeft.y(), area.top(),
                               std::max(area.top(), area.top() + area.height() - outer.height()));
    return {left, top};
}

// Moves and sizes `window` as `r` asks, with `frame` around it, on the
// available area of the request's screen.
void apply(QWidget* window, const Request& r, const QMargins& frame) {
    QScreen* screen = screenFor(r);
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    QSize size(std::max(r.size.width(), 1), std::max(r.size.height(), 1));
    if (area.isValid())
        size = size.boundedTo(area.size().shrunkBy(frame).expandedTo(QSize(1, 1)));
    // What the window can really take: one that cannot shrink enough
    // starts at the area's top-left corner.
    const QSize actual = size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    QPoint topLeft = r.frameTopLeft;
    if (area.isValid())
        topLeft = fittedTopLeft(topLeft, actual.grownBy(frame), area);
    if (!window->isVisible() && screen != nullptr && window->screen() != screen)
        window->setScreen(screen);
    window->move(topLeft);
    window->resize(size);
}

// Brings the frame of a shown window onto the available area of `screen`
// as it stands now: shifted, and shrunk only where it is larger than the
// area.
void fitShown(QWidget* window, QScreen* screen) {
    if (screen == nullptr)
        screen = window->screen();
    if (screen == nullptr)
        return;
    const QRect outer = window->frameGeometry();
    const QRect fitted = fitInto(outer, screen->availableGeometry());
    if (fitted == outer)
        return;
    window->resize(window->size() - (outer.size() - fitted.size()));
    window->move(fitted.topLeft());
}

// Once the window manager has framed the window, and the frame differs from
// the guess the window was placed with, brings the frame onto the screen's
// area; then goes. What the program or the user did to the window in the
// meantime stays, as far as it fits.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* window, QScreen* screen, const QMargins& guess)
        : QObject(window), m_window(window), m_screen(screen), m_guess(guess) {
        window->installEventFilter(this);
    }
    void renew(QScreen* screen, const QMargins& guess) {
        m_screen = screen;
        m_guess = guess;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Show:
                // The native window exists now; its exposure is the first sign
                // of a window manager that frames without moving the window.
                if (watched == m_window && m_window->windowHandle() != nullptr &&
                    m_watchedHandle != m_window->windowHandle()) {
                    m_watchedHandle = m_window->windowHandle();
                    m_watchedHandle->installEventFilter(this);
                }
                check();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Expose:
            case QEvent::WindowStateChange:
                check();
                break;
            default:
                break;
        }
        return false;
    }

private:
    void check() {
        if (m_done || !m_window->isVisible() ||
            (m_window->windowState() &
             (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        const QMargins frame = drawnFrame(m_window);
        // No frame yet: the guess stands until one comes. A window manager
        // that draws none leaves nothing to correct.
        if (frame.isNull())
            return;
        m_done = true;
        if (frame != m_guess) {
            // Not from inside the window's own event: the move would come
            // back into this filter.
            QTimer::singleShot(0, m_window, [window = m_window, screen = m_screen] {
                if (window->isVisible() &&
                    !(window->windowState() &
                      (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
                    fitShown(window, screen);
            });
        }
        m_window->removeEventFilter(this);
        if (m_watchedHandle)
            m_watchedHandle->removeEventFilter(this);
        // Out of the window's children at once, so that a new placement
        // starts a watch of its own.
        setParent(nullptr);
        deleteLater();
    }

    QWidget* m_window;
    QPointer<QWindow> m_watchedHandle;
    QPointer<QScreen> m_screen;
    QMargins m_guess;
    bool m_done = false;
};

void watchFrame(QWidget* window, QScreen* screen, const QMargins& guess) {
    for (QObject* child : window->children()) {
        if (auto* watch = dynamic_cast<FrameWatch*>(child)) {
            watch->renew(screen, guess);
            return;
        }
    }
    new FrameWatch(window, screen, guess);
}

}  // namespace

QMargins expectedFrame(const QWidget* window) {
    const QMargins own = drawnFrame(window);
    if (!own.isNull() || window == nullptr)
        return own;
    // The window it belongs to first, then any other of the program's.
    if (const QWidget* parent = window->parentWidget()) {
        const QMargins theirs = drawnFrame(parent->window());
        if (!theirs.isNull())
            return theirs;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* other : windows) {
        if (other == window || other->windowType() == Qt::Popup ||
            other->windowType() == Qt::ToolTip || other->windowType() == Qt::SplashScreen)
            continue;
        const QMargins theirs = drawnFrame(other);
        if (!theirs.isNull())
            return theirs;
    }
    return {};
}

QRect fitInto(const QRect& outer, const QRect& area) {
    if (!area.isValid())
        return outer;
    const QSize size = outer.size().boundedTo(area.size());
    return {fittedTopLeft(outer.topLeft(), size, area), size};
}

void place(QWidget* window, const QPoint& frameTopLeft, const QSize& size, QScreen* screen) {
    if (window == nullptr)
        return;
    const Request request{frameTopLeft, size, screen};
    const QMargins guess = expectedFrame(window);
    apply(window, request, guess);
    watchFrame(window, screenFor(request), guess);
}

void centreAt(QWidget* window, const QPoint& centre, QScreen* screen) {
    if (window == nullptr)
        return;
    // The size the window would take when shown: a window never sized gets
    // its size from its contents at its first showing, which an explicit
    // size here would prevent.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QSize outer = window->size().grownBy(expectedFrame(window));
    place(window, centre - QPoint(outer.width() / 2, outer.height() / 2), window->size(), screen);
}

void centreOnScreen(QWidget* window) {
    if (window == nullptr)
        return;
    const QWidget* parent = window->parentWidget();
    QScreen* screen = parent != nullptr ? parent->window()->screen() : window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    centreAt(window, area.topLeft() + QPoint(area.width() / 2, area.height() / 2), screen);
}

}  // namespace windowplacement
