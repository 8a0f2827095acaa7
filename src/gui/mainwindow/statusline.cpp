// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/statusline.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QTimer>

#include "core/model/statusreporter.h"

namespace {

// A panel as a screen reader reads it: a static text whose name, value and
// text are the panel's text.
class StatusPanelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StatusPanelAccessible(StatusPanel* panel)
        : QAccessibleWidget(panel, QAccessible::StaticText) {}

    // Qt receives the text interface as a bare void*. The cast matters because the second base
    // class lies at another address than `this`, so returning `this` would hand the caller a wrong
    // pointer.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return panel()->text();
        return QAccessibleWidget::text(t);
    }

    // --- QAccessibleTextInterface: read-only, no selection, no caret ---
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // `end` is exclusive while mid() takes a length: (2, 5) gives the three characters 2, 3 and 4.
    QString text(int start, int end) const override {
        return panel()->text().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(panel()->text().size()); }
    // The left edge is the width of the text before `offset`, counted from the same textRect()
    // that paintEvent() draws in; the box is then moved to screen coordinates. An offset just past
    // the end already gives an empty rectangle.
    QRect characterRect(int offset) const override {
        const QString& t = panel()->text();
        if (offset < 0 || offset >= t.size())
            return {};
        const QFontMetrics fm = panel()->fontMetrics();
        const QRect r = panel()->textRect();
        const int x = r.left() + fm.horizontalAdvance(t.left(offset));
        const QRect local(x, r.top() + (r.height() - fm.height()) / 2,
                          fm.horizontalAdvance(t.at(offset)), fm.height());
        return QRect(panel()->mapToGlobal(local.topLeft()), local.size());
    }
    // Adds up character widths until the right edge of a character passes the point. With the text
    // starting at 3 and characters 6 wide, x = 10 is not below 9 but is below 15, so the answer is
    // 1. A point left of the text gives 0, one beyond its end -1; the height plays no part.
    int offsetAtPoint(const QPoint& point) const override {
        const QString& t = panel()->text();
        const QPoint local = panel()->mapFromGlobal(point);
        const QFontMetrics fm = panel()->fontMetrics();
        int x = panel()->textRect().left();
        for (int i = 0; i < t.size(); ++i) {
            x += fm.horizontalAdvance(t.at(i));
            if (local.x() < x)
                return i;
        }
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    const StatusPanel* panel() const { return static_cast<const StatusPanel*>(widget()); }
};

// The status line with its two panels as children; the size grip is no
// panel and says nothing.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* line)
        : QAccessibleWidget(line, QAccessible::StatusBar) {}

    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index > 1)
            return nullptr;
        return QAccessible::queryAccessibleInterface(line()->panel(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < 2; ++i)
            if (child != nullptr && child->object() == line()->panel(i))
                return i;
        return -1;
    }

private:
    StatusLine* line() const { return static_cast<StatusLine*>(widget()); }
};

// Qt asks with an object's own class name first, then with those of its base classes; null lets
// the search go on. The names match only while both classes keep Q_OBJECT.
QAccessibleInterface* statusAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("StatusPanel"))
        return new StatusPanelAccessible(static_cast<StatusPanel*>(object));
    if (className == QLatin1String("StatusLine"))
        return new StatusLineAccessible(static_cast<StatusLine*>(object));
    return nullptr;
}

}  // namespace

// 12 and 3 give "12 object(s), 3 selected"; a `selected` of zero or less leaves only the count.
QString countsText(int count, int selected) {
    if (selected < 1)
        return objectsText(count);
    return QStringLiteral("%1 object(s), %2 selected").arg(count).arg(selected);
}

StatusPanel::StatusPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void StatusPanel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    update();
    // Told once the events are let through, like the repaint, with the
    // latest text.
    if (!m_announcePending) {
        // A thousand texts set in one pass start a single timer, and the slot reads m_text only
        // when it runs.
        m_announcePending = true;
        QTimer::singleShot(0, this, &StatusPanel::notifyScreenReader);
    }
}

void StatusPanel::notifyScreenReader() {
    // Cleared before anything is sent, so that a setText() from a listener of textAnnounced()
    // starts a new timer.
    m_announcePending = false;
    // A text that went from A to B and back to A before the timer ran is not told.
    if (m_announced == m_text)
        return;
    const QString old = m_announced;
    m_announced = m_text;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleTextUpdateEvent changed(this, 0, old, m_text);
    QAccessible::updateAccessibility(&changed);
    emit textAnnounced(m_text);
}

// With a font 15 pixels high and a frame of 1 the height is 15 + 2 + 2 = 19, the fixed height of
// the status line.
QSize StatusPanel::sizeHint() const {
    return {150, fontMetrics().height() + 2 * frameWidth() + 2};
}

// Painting and the screen reader's character positions both start from this rectangle, so a
// changed margin moves them together.
QRect StatusPanel::textRect() const {
    return contentsRect().adjusted(2, 0, -2, 0);
}

void StatusPanel::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRect r = textRect();
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(m_text, Qt::ElideRight, r.width()));
}

StatusLine::StatusLine(QWidget* parent)
    : QStatusBar(parent), m_panel0(new StatusPanel(this)), m_panel1(new StatusPanel(this)) {
    // A static initializer runs once, so further status lines do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(statusAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("StatusLine"));
    setSizeGripEnabled(true);
    setFixedHeight(19);
    m_panel0->setObjectName(QStringLiteral("StatusLinePanel0"));
    m_panel1->setObjectName(QStringLiteral("StatusLinePanel1"));
    m_panel0->setFixedWidth(150);
    // Stretch 0 against 1: panel 0 keeps its 150 pixels and panel 1 takes the rest of the width.
    addWidget(m_panel0, 0);
    addWidget(m_panel1, 1);
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
}
