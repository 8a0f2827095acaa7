// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/contactviews.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "core/model/phonebooklist.h"
#include "core/model/rowselection.h"
#include "gui/mainwindow/listdelegate.h"

namespace {

// Return, or Enter on the keypad, with no other modifier held.
bool isEnterKey(const QKeyEvent* e) {
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
           (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool rowSelected(const QAbstractItemView* view, const QModelIndex& index) {
    if (const auto* s = qobject_cast<const RowSelectionModel*>(view->selectionModel()))
        return index.isValid() && s->contains(index.row());
    return view->selectionModel() != nullptr && view->selectionModel()->isSelected(index);
}

// Qt's mouse handling asks the selection model whether the contact under
// the mouse is selected (a press on a selected contact keeps a multiple
// selection until the release; Ctrl+press deselects it): for as long as the
// event is handled, that contact's state is where Qt looks.
class ShownToQt {
public:
    ShownToQt(QAbstractItemView* view, const QMouseEvent* e)
        : m_selection(qobject_cast<RowSelectionModel*>(view->selectionModel())) {
        if (m_selection != nullptr)
            m_selection->showToQt(view->indexAt(e->position().toPoint()));
    }
    ~ShownToQt() {
        if (m_selection != nullptr)
            m_selection->hideFromQt();
    }
    ShownToQt(const ShownToQt&) = delete;
    ShownToQt& operator=(const ShownToQt&) = delete;

private:
    QPointer<RowSelectionModel> m_selection;
};

// Switches the selection model's copy for Qt on and off with the assistive
// technology.
class AssistiveTechnologyWatch : public QObject, public QAccessible::ActivationObserver {
public:
    explicit AssistiveTechnologyWatch(RowSelectionModel* selection)
        : QObject(selection), m_selection(selection) {
        QAccessible::installActivationObserver(this);
        m_selection->setKeepsQtSelection(QAccessible::isActive());
    }
    ~AssistiveTechnologyWatch() override { QAccessible::removeActivationObserver(this); }
    void accessibilityActiveChanged(bool active) override {
        m_selection->setKeepsQtSelection(active);
    }

private:
    RowSelectionModel* m_selection;
};

}  // namespace

void keepSelectionReadableByAssistiveTechnology(RowSelectionModel* selection) {
    if (selection != nullptr)
        new AssistiveTechnologyWatch(selection);  // a child of the selection model
}

namespace {

// The rows of `selection` from `first` to `last`, one call of `add` per
// piece of a range that lies there.
template <typename Add>
void forVisibleParts(const QItemSelection& selection, std::pair<int, int> visible, Add add) {
    const auto [first, last] = visible;
    if (first > last)
        return;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid())
            continue;
        const int top = std::max(range.top(), first), bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            add(top, bottom);
    }
}

}  // namespace

std::pair<int, int> ContactIconView::visibleRows() const {
    const QAbstractItemModel* m = model();
    if (m == nullptr)
        return {0, -1};
    const int rows = m->rowCount(rootIndex());
    const int column = modelColumn();
    // Places grow with the row along the axis across the flow's lines: down
    // the screen when items fill lines left to right, rightwards when they
    // fill columns top to bottom. Rows not laid out yet (a batched layout
    // still running) have no place and come after all that do.
    const bool vertical = (flow() == LeftToRight) == isWrapping();
    const int extent = vertical ? viewport()->height() : viewport()->width();
    auto rectOf = [&](int row) { return visualRect(m->index(row, column, rootIndex())); };
    auto before = [&](int row) {
        const QRect r = rectOf(row);
        return r.isValid() && (vertical ? r.bottom() : r.right()) < 0;
    };
    auto notAfter = [&](int row) {
        const QRect r = rectOf(row);
        return r.isValid() && (vertical ? r.top() : r.left()) < extent;
    };
    auto partition = [rows](auto pred) {
        int lo = 0, hi = rows;  // pred holds for [0, lo), fails from hi on
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (pred(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    return {partition(before), partition(notAfter) - 1};
}

QRegion ContactIconView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    if (selection.isEmpty() || model() == nullptr)
        return region;
    const QRect area = viewport()->rect();
    const int column = modelColumn();
    forVisibleParts(selection, visibleRows(), [&](int top, int bottom) {
        for (int row = top; row <= bottom; ++row) {
            const QRect r = visualRect(model()->index(row, column, rootIndex()));
            if (r.intersects(area))
                region += r;
        }
    });
    return region;
}

std::pair<int, int> ContactDetailsView::visibleRows() const {
    const QAbstractItemModel* m = model();
    if (m == nullptr || m->rowCount(rootIndex()) == 0)
        return {0, -1};
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid())
        return {0, -1};
    const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
    return {top.row(), bottom.isValid() ? bottom.row() : m->rowCount(rootIndex()) - 1};
}

QRegion ContactDetailsView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    if (selection.isEmpty() || model() == nullptr)
        return region;
    // Whole lines: the Details view shows a selected contact across all columns.
    const int width = viewport()->width();
    forVisibleParts(selection, visibleRows(), [&](int top, int bottom) {
        const QRect a = visualRect(model()->index(top, 0, rootIndex()));
        const QRect b = visualRect(model()->index(bottom, 0, rootIndex()));
        region += QRect(0, a.top(), width, b.bottom() - a.top() + 1);
    });
    return region;
}

namespace {

// One contact of the icon view as a screen reader sees it: a list item
// named by the contact's caption.
class ContactItemAccessible : public QAccessibleInterface {
public:
    ContactItemAccessible(ContactIconView* view, const QModelIndex& index)
        : m_view(view), m_index(index) {}

    bool isValid() const override { return m_view != nullptr && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_view != nullptr ? m_view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return m_index.data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = m_view->visualRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.multiSelectable = true;
        s.extSelectable = true;
        s.focusable = true;
        s.selected = rowSelected(m_view, m_index);
        s.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        s.active = m_view->currentIndex() == m_index;
        const QRect r = m_view->visualRect(m_index);
        if (!m_view->isVisible() || !m_view->viewport()->rect().intersects(r)) {
            s.invisible = !m_view->isVisible();
            s.offscreen = true;
        }
        return s;
    }

    int row() const { return m_index.row(); }

private:
    QPointer<ContactIconView> m_view;
    QPersistentModelIndex m_index;
};

// The icon view: a list with one child per contact.
class ContactListAccessible : public QAccessibleWidget {
public:
    explicit ContactListAccessible(ContactIconView* view)
        : QAccessibleWidget(view, QAccessible::List) {}

    int childCount() const override {
        return view()->model() != nullptr ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int index) const override { return view()->accessibleItem(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        return static_cast<const ContactItemAccessible*>(child)->row();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint p = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(p);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!view()->hasFocus() || !view()->currentIndex().isValid())
            return nullptr;
        return child(view()->currentIndex().row());
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        s.extSelectable = true;
        return s;
    }

private:
    ContactIconView* view() const { return static_cast<ContactIconView*>(widget()); }
};

QAccessibleInterface* viewAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("ContactIconView"))
        return new ContactListAccessible(static_cast<ContactIconView*>(object));
    return nullptr;
}

}  // namespace

ContactIconView::ContactIconView(QWidget* parent) : ContactViewInput(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(viewAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

ContactIconView::~ContactIconView() {
    forgetAccessibleItems();
}

void ContactIconView::setModel(QAbstractItemModel* model) {
    if (this->model() != nullptr)
        disconnect(this->model(), nullptr, this, nullptr);
    forgetAccessibleItems();
    QListView::setModel(model);
    if (model == nullptr)
        return;
    // An item stands for a row; when rows come, go or move, the items are
    // made afresh as they are asked for.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            &ContactIconView::forgetAccessibleItems);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ContactIconView::forgetAccessibleItems);
    connect(model, &QAbstractItemModel::rowsMoved, this, &ContactIconView::forgetAccessibleItems);
    connect(model, &QAbstractItemModel::modelReset, this, &ContactIconView::forgetAccessibleItems);
    connect(model, &QAbstractItemModel::layoutChanged, this,
            &ContactIconView::forgetAccessibleItems);
    // A contact whose caption changed is heard under its new name; only the
    // items a screen reader has asked for are told.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (!QAccessible::isActive())
                    return;
                for (auto it = m_accessibleItems.cbegin(); it != m_accessibleItems.cend(); ++it)
                    if (it.key() >= topLeft.row() && it.key() <= bottomRight.row())
                        if (QAccessibleInterface* item = QAccessible::accessibleInterface(*it)) {
                            QAccessibleEvent named(item, QAccessible::NameChanged);
                            QAccessible::updateAccessibility(&named);
                        }
            });
}

QAccessibleInterface* ContactIconView::accessibleItem(int row) {
    if (model() == nullptr || row < 0 || row >= model()->rowCount(rootIndex()))
        return nullptr;
    if (auto it = m_accessibleItems.constFind(row); it != m_accessibleItems.cend())
        if (QAccessibleInterface* item = QAccessible::accessibleInterface(*it))
            return item;
    auto* item = new ContactItemAccessible(this, model()->index(row, modelColumn(), rootIndex()));
    m_accessibleItems.insert(row, QAccessible::registerAccessibleInterface(item));
    return item;
}

void ContactIconView::forgetAccessibleItems() {
    for (QAccessible::Id id : std::as_const(m_accessibleItems))
        QAccessible::deleteAccessibleInterface(id);
    m_accessibleItems.clear();
}

void ContactIconView::setIconsAboveNames(bool on) {
    if (m_iconsAboveNames == on)
        return;
    m_iconsAboveNames = on;
    // The rubber band and the pixel-wise scrolling of Qt's icon mode.
    setSelectionRectVisible(on);
    setVerticalScrollMode(on ? ScrollPerPixel : ScrollPerItem);
    setHorizontalScrollMode(on ? ScrollPerPixel : ScrollPerItem);
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void ContactIconView::initViewItemOption(QStyleOptionViewItem* option) const {
    QListView::initViewItemOption(option);
    if (m_iconsAboveNames) {
        // As Qt's icon mode draws its items.
        option->showDecorationSelected = false;
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->displayAlignment = Qt::AlignCenter;
        // Names wrap under their icons; the view's own word wrap stays off,
        // since in list mode it lays out every item again at each resize.
        option->features |= QStyleOptionViewItem::WrapText;
    }
}

// Qt's item views give the first contact the focus mark when they get the
// focus without one (after a message box closes, for instance), by asking
// moveCursor for the first item. While the focus arrives that question gets
// no answer, so no contact is marked; the next key in the list still starts
// from the top, as moveCursor answers then.

template <typename ContactView, typename View>
void ContactViewInput<ContactView, View>::focusInEvent(QFocusEvent* e) {
    m_focusingIn = true;
    View::focusInEvent(e);
    m_focusingIn = false;
}

template <typename ContactView, typename View>
void ContactViewInput<ContactView, View>::keyPressEvent(QKeyEvent* e) {
    if (isEnterKey(e)) {
        emit static_cast<ContactView*>(this)->enterPressed();
        return;
    }
    View::keyPressEvent(e);
}

template <typename ContactView, typename View>
void ContactViewInput<ContactView, View>::mousePressEvent(QMouseEvent* e) {
    const ShownToQt shown(this, e);
    View::mousePressEvent(e);
}

template <typename ContactView, typename View>
void ContactViewInput<ContactView, View>::mouseReleaseEvent(QMouseEvent* e) {
    const ShownToQt shown(this, e);
    View::mouseReleaseEvent(e);
}

template <typename ContactView, typename View>
QModelIndex ContactViewInput<ContactView, View>::moveCursor(QAbstractItemView::CursorAction action,
                                                            Qt::KeyboardModifiers modifiers) {
    if (m_focusingIn)
        return {};
    return View::moveCursor(action, modifiers);
}

template class ContactViewInput<ContactIconView, QListView>;
template class ContactViewInput<ContactDetailsView, QTreeView>;

namespace {

// How the icon view lays out each of its styles.
struct IconLayout {
    bool iconsAboveNames;
    int iconSize;
    QListView::Flow flow;
    // The delegate's item width; 0 for the width of the item's own text.
    int itemWidth;
    // The grid cell; a height of 0 is the icon with two lines of text below.
    int cellWidth;
    int cellHeight;
};

constexpr IconLayout kIconLayouts[] = {
    {true, 32, QListView::LeftToRight, 0, ListItemDelegate::kLargeCellWidth, 0},  // Large Icons
    {false, 16, QListView::LeftToRight, 150, 150, 20},                            // Small Icons
    {false, 16, QListView::TopToBottom, 150, 150, 18},                            // List
};

}  // namespace

void ContactIconView::showStyle(int style) {
    if (style < 0 || style >= static_cast<int>(std::size(kIconLayouts)))
        return;
    const IconLayout& layout = kIconLayouts[style];
    setViewMode(ListMode);
    setIconsAboveNames(layout.iconsAboveNames);
    setIconSize(QSize(layout.iconSize, layout.iconSize));
    setFlow(layout.flow);
    setWrapping(true);
    setWordWrap(false);  // Large Icons wraps the names itself
    static_cast<ListItemDelegate*>(itemDelegate())->setCellWidth(layout.itemWidth);
    const int cellHeight = layout.cellHeight > 0
                               ? layout.cellHeight
                               : layout.iconSize + 10 + 2 * fontMetrics().lineSpacing();
    setGridSize(QSize(layout.cellWidth, cellHeight));
}

ContactDetailsView::ContactDetailsView(QWidget* parent) : ContactViewInput(parent) {}

void ContactDetailsView::fitColumnsTo(const PhonebookList* list) {
    m_list = list;
    m_columnsStale = true;
    connect(list, &QAbstractItemModel::dataChanged, this, &ContactDetailsView::columnsChanged);
    connect(list, &QAbstractItemModel::rowsInserted, this, &ContactDetailsView::columnsChanged);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &ContactDetailsView::columnsChanged);
    connect(list, &QAbstractItemModel::modelReset, this, &ContactDetailsView::columnsChanged);
}

void ContactDetailsView::setInUse(bool inUse) {
    m_inUse = inUse;
    // A hidden tree that shows the focus across all columns lays out every
    // row whenever the focus mark moves; only the one in use does that.
    setAllColumnsShowFocus(inUse);
    if (m_inUse && m_columnsStale)
        fitColumns();
}

// Fitted once per burst of changes, not once per contact.
void ContactDetailsView::columnsChanged() {
    m_columnsStale = true;
    if (m_fitPending)
        return;
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        if (m_inUse && m_columnsStale)
            fitColumns();
    });
}

void ContactDetailsView::fitColumns() {
    m_columnsStale = false;
    if (m_list == nullptr)
        return;
    // Each column as wide as its widest entry. Measuring every text of a large
    // phonebook would take long, so only the longest texts of each column (by
    // character count) are measured: the widest entry is among them. One pass
    // keeps the longest few of every column in a small heap.
    constexpr size_t kCandidates = 24;
    using Candidate = std::pair<size_t, int>;  // text length, row
    std::vector<Candidate> longest[PhonebookList::kColumnCount];
    const auto& contacts = m_list->contacts();
    for (size_t i = 0; i < contacts.size(); ++i) {
        for (int col = 0; col < PhonebookList::kColumnCount; ++col) {
            auto& heap = longest[col];
            const Candidate c{contacts[i].text(static_cast<ContactField>(col)).size(),
                              static_cast<int>(i)};
            if (heap.size() < kCandidates) {
                heap.push_back(c);
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            } else if (c.first > heap.front().first) {
                std::pop_heap(heap.begin(), heap.end(), std::greater<>());
                heap.back() = c;
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            }
        }
    }
    const QFontMetrics fm(font());
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
    for (int col = 0; col < PhonebookList::kColumnCount; ++col) {
        int width =
            fm.horizontalAdvance(m_list->headerData(col, Qt::Horizontal).toString()) + 2 * padding;
        for (const Candidate& c : longest[col]) {
            QString text = m_list->data(m_list->index(c.second, col)).toString();
            width = std::max(width, fm.horizontalAdvance(text) + padding);
        }
        if (col == PhonebookList::NameColumn)
            width += iconSize().width() + 6;
        header()->resizeSection(col, width);
    }
}
