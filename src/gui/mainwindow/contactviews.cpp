// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/contactviews.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>
#include <vector>

#include "core/commands/parallel.h"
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

}  // namespace

namespace {

// A cell of the Details view as a screen reader sees it, or, for row -1,
// the title of its column; as Qt's tree shows them.
class DetailsCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    DetailsCellAccessible(ContactDetailsView* view, int row, int column)
        : m_view(view), m_column(column) {
        if (row >= 0 && view->model() != nullptr)
            m_index = view->model()->index(row, column, view->rootIndex());
    }

    bool isHeader() const { return !m_index.isValid() && m_index.model() == nullptr; }
    bool isValid() const override {
        if (m_view == nullptr || m_view->model() == nullptr)
            return false;
        if (isHeader())
            return m_column >= 0 && m_column < m_view->model()->columnCount(m_view->rootIndex());
        return m_index.isValid();
    }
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
    QAccessible::Role role() const override {
        return isHeader() ? QAccessible::ColumnHeader : QAccessible::TreeItem;
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (isHeader())
            return t == QAccessible::Name
                       ? m_view->model()->headerData(m_column, Qt::Horizontal).toString()
                       : QString();
        if (t == QAccessible::Name) {
            QString value = m_index.data(Qt::AccessibleTextRole).toString();
            return value.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : value;
        }
        if (t == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        if (isHeader()) {
            const QHeaderView* header = m_view->header();
            if (header->isHidden())
                return {};
            const QRect r(header->sectionViewportPosition(m_column), 0,
                          header->sectionSize(m_column), header->height());
            return QRect(header->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const QRect r = m_view->visualRect(m_index);
        if (r.isNull())
            return r;
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        if (isHeader()) {
            s.invisible = m_view->header()->isHidden();
            return s;
        }
        const QRect r = m_view->visualRect(m_index);
        if (!m_view->viewport()->rect().intersects(r))
            s.offscreen = true;
        s.invisible = !m_view->isVisible();
        s.selectable = true;
        s.multiSelectable = true;
        s.extSelectable = true;
        s.focusable = true;
        s.selected = rowSelected(m_view, m_index);
        s.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_index.row() &&
                    m_view->currentIndex().isValid();
        s.active = m_view->currentIndex() == m_index;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface && !isHeader())
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return isValid() && rowSelected(m_view, m_index); }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        if (!isValid() || m_view->header()->isHidden())
            return {};
        return {m_view->accessibleCell(-1, m_column)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return isHeader() ? -1 : m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<ContactDetailsView> m_view;
    QPersistentModelIndex m_index;
    int m_column;
};

// The Details view: a tree whose children are the column titles, then the
// cells of every row, and a table of the rows and columns.
class DetailsTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit DetailsTableAccessible(ContactDetailsView* view)
        : QAccessibleWidget(view, QAccessible::Tree) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    int columnCount() const override {
        return model() != nullptr ? model()->columnCount(view()->rootIndex()) : 0;
    }
    int rowCount() const override {
        return model() != nullptr ? model()->rowCount(view()->rootIndex()) : 0;
    }

    int childCount() const override { return (rowCount() + 1) * columnCount(); }
    QAccessibleInterface* child(int index) const override {
        const int columns = columnCount();
        if (index < 0 || columns == 0)
            return nullptr;
        return view()->accessibleCell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || child->parent() != this)
            return -1;
        if (child->role() != QAccessible::TreeItem && child->role() != QAccessible::ColumnHeader)
            return -1;
        const auto* cell = static_cast<const DetailsCellAccessible*>(child);
        return (cell->rowIndex() + 1) * columnCount() + cell->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? view()->accessibleCell(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex index = view()->currentIndex();
        if (!view()->hasFocus() || !index.isValid())
            return nullptr;
        return view()->accessibleCell(index.row(), index.column());
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        s.extSelectable = true;
        return s;
    }

    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return view()->accessibleCell(row, column);
    }
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QString columnDescription(int column) const override {
        return model() != nullptr ? model()->headerData(column, Qt::Horizontal).toString()
                                  : QString();
    }
    QString rowDescription(int) const override { return {}; }

    // What a screen reader hears as selected: whole rows, every cell of them.
    int selectedCellCount() const override {
        return static_cast<int>(selectedRowList().size()) * columnCount();
    }
    int selectedColumnCount() const override {
        return rowCount() > 0 && selectedRowCount() == rowCount() ? columnCount() : 0;
    }
    int selectedRowCount() const override { return static_cast<int>(selectedRowList().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRowList())
            for (int column = 0; column < columnCount(); ++column)
                cells.append(view()->accessibleCell(row, column));
        return cells;
    }
    QList<int> selectedColumns() const override {
        QList<int> columns;
        if (selectedColumnCount() > 0)
            for (int column = 0; column < columnCount(); ++column)
                columns.append(column);
        return columns;
    }
    QList<int> selectedRows() const override { return selectedRowList(); }
    bool isColumnSelected(int) const override { return selectedColumnCount() > 0; }
    bool isRowSelected(int row) const override {
        return model() != nullptr &&
               rowSelected(view(), model()->index(row, 0, view()->rootIndex()));
    }
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount() ||
            view()->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        if (view()->selectionMode() == QAbstractItemView::SingleSelection)
            view()->clearSelection();
        view()->selectionModel()->select(model()->index(row, 0, view()->rootIndex()),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        if (row < 0 || row >= rowCount())
            return false;
        view()->selectionModel()->select(model()->index(row, 0, view()->rootIndex()),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    ContactDetailsView* view() const { return static_cast<ContactDetailsView*>(widget()); }
    QAbstractItemModel* model() const { return view()->model(); }
    QList<int> selectedRowList() const {
        QList<int> out;
        if (const auto* s = qobject_cast<const RowSelectionModel*>(view()->selectionModel())) {
            for (const auto& [first, last] : s->runs())
                for (int row = first; row <= last; ++row)
                    out.append(row);
        } else if (view()->selectionModel() != nullptr) {
            for (const QModelIndex& index : view()->selectionModel()->selectedRows())
                out.append(index.row());
        }
        return out;
    }
};

}  // namespace

namespace {

QAccessibleInterface* viewAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("ContactIconView"))
        return new ContactListAccessible(static_cast<ContactIconView*>(object));
    if (className == QLatin1String("ContactDetailsView"))
        return new DetailsTableAccessible(static_cast<ContactDetailsView*>(object));
    return nullptr;
}

void installViewAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(viewAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

ContactIconView::ContactIconView(QWidget* parent) : ContactViewInput(parent) {
    installViewAccessibility();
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
    if constexpr (std::is_base_of_v<QTreeView, View>)
        return static_cast<ContactView*>(this)->moveCursorOverRows(action, modifiers);
    else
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

ContactDetailsView::ContactDetailsView(QWidget* parent) : ContactViewInput(parent) {
    installViewAccessibility();
}

ContactDetailsView::~ContactDetailsView() {
    forgetAccessibleCells();
}

void ContactDetailsView::setModel(QAbstractItemModel* model) {
    if (this->model() != nullptr)
        disconnect(this->model(), nullptr, this, nullptr);
    forgetAccessibleCells();
    m_rowHeight = -1;
    QTreeView::setModel(model);
    if (model == nullptr)
        return;
    // A cell stands for a row and a column; when rows come, go or move, the
    // cells are made afresh as they are asked for.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            &ContactDetailsView::forgetAccessibleCells);
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            &ContactDetailsView::forgetAccessibleCells);
    connect(model, &QAbstractItemModel::rowsMoved, this,
            &ContactDetailsView::forgetAccessibleCells);
    connect(model, &QAbstractItemModel::modelReset, this,
            &ContactDetailsView::forgetAccessibleCells);
    connect(model, &QAbstractItemModel::layoutChanged, this,
            &ContactDetailsView::forgetAccessibleCells);
}

QAccessibleInterface* ContactDetailsView::accessibleCell(int row, int column) {
    if (model() == nullptr || row < -1 || row >= rows() || column < 0 ||
        column >= model()->columnCount(rootIndex()))
        return nullptr;
    const int key = (row + 1) * model()->columnCount(rootIndex()) + column;
    if (auto it = m_accessibleCells.constFind(key); it != m_accessibleCells.cend())
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*it))
            return cell;
    auto* cell = new DetailsCellAccessible(this, row, column);
    m_accessibleCells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

void ContactDetailsView::forgetAccessibleCells() {
    for (QAccessible::Id id : std::as_const(m_accessibleCells))
        QAccessible::deleteAccessibleInterface(id);
    m_accessibleCells.clear();
}

int ContactDetailsView::accessibleChildIndex(const QModelIndex& index) const {
    return (index.row() + 1) * model()->columnCount(rootIndex()) + index.column();
}

// ---- lines by row number

int ContactDetailsView::rows() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

int ContactDetailsView::rowTop(int row) const {
    if (verticalScrollMode() == ScrollPerPixel)
        return row * m_rowHeight - verticalScrollBar()->value();
    return m_rowHeight * (row - verticalScrollBar()->value());
}

int ContactDetailsView::rowAt(int y) const {
    const int count = rows();
    if (count == 0 || m_rowHeight <= 0)
        return -1;
    int row;
    if (verticalScrollMode() == ScrollPerPixel) {
        row = (y + verticalScrollBar()->value()) / m_rowHeight;
    } else {
        if (y < 0)
            y -= m_rowHeight - 1;
        row = verticalScrollBar()->value() + y / m_rowHeight;
    }
    return row >= count || row < 0 ? -1 : row;
}

int ContactDetailsView::firstRowOnScreen() const {
    const int value = verticalScrollBar()->value();
    if (verticalScrollMode() == ScrollPerPixel)
        return m_rowHeight > 0 ? value / m_rowHeight : -1;
    return value < 0 || value >= rows() ? -1 : value;
}

QRect ContactDetailsView::lineRect(int row) const {
    return QRect(0, rowTop(row), viewport()->width(), m_rowHeight);
}

void ContactDetailsView::doItemsLayout() {
    // The one measure a layout needs: the height of the first line.
    if (model() != nullptr && rows() > 0)
        m_rowHeight = indexRowSizeHint(model()->index(0, 0, rootIndex()));
    QAbstractItemView::doItemsLayout();
    header()->doItemsLayout();
}

QRect ContactDetailsView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || isIndexHidden(index))
        return {};
    const_cast<ContactDetailsView*>(this)->executeDelayedItemsLayout();
    if (index.row() >= rows())
        return {};
    return QRect(columnViewportPosition(index.column()), rowTop(index.row()),
                 columnWidth(index.column()), m_rowHeight);
}

QModelIndex ContactDetailsView::indexAt(const QPoint& point) const {
    const_cast<ContactDetailsView*>(this)->executeDelayedItemsLayout();
    const int row = rowAt(point.y());
    if (row < 0)
        return {};
    const int column = header()->logicalIndexAt(point.x());
    if (column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

int ContactDetailsView::verticalOffset() const {
    if (verticalScrollMode() == ScrollPerItem)
        return verticalScrollBar()->value() * m_rowHeight;
    return verticalScrollBar()->value();
}

void ContactDetailsView::updateScrollBars() {
    QSize size = viewport()->size();
    if (!size.isValid())
        size = QSize(0, 0);
    executeDelayedItemsLayout();
    const int count = rows();
    int linesOnScreen = m_rowHeight <= 0 ? count : size.height() / m_rowHeight;
    QScrollBar* vbar = verticalScrollBar();
    if (verticalScrollMode() == ScrollPerItem) {
        if (count > 0)
            linesOnScreen = std::max(1, linesOnScreen);
        vbar->setRange(0, count - linesOnScreen);
        vbar->setPageStep(linesOnScreen);
        vbar->setSingleStep(1);
    } else {
        vbar->setRange(0, m_rowHeight * count - size.height());
        vbar->setPageStep(size.height());
        vbar->setSingleStep(std::max(size.height() / (linesOnScreen + 1), 2));
    }

    const QHeaderView* h = header();
    const int columns = h->count();
    int columnsOnScreen = 0;
    for (int width = 0, column = columns - 1; column >= 0; --column) {
        width += h->sectionSize(h->logicalIndex(column));
        if (width > size.width())
            break;
        ++columnsOnScreen;
    }
    if (columns > 0)
        columnsOnScreen = std::max(1, columnsOnScreen);
    QScrollBar* hbar = horizontalScrollBar();
    if (horizontalScrollMode() == ScrollPerItem) {
        hbar->setRange(0, columns - columnsOnScreen);
        hbar->setPageStep(columnsOnScreen);
        hbar->setSingleStep(1);
    } else {
        const int length = h->length();
        const QSize most = maximumViewportSize();
        if (most.width() >= length && vbar->maximum() <= 0)
            size = most;
        hbar->setPageStep(size.width());
        hbar->setRange(0, std::max(length - size.width(), 0));
        hbar->setSingleStep(std::max(size.width() / (columnsOnScreen + 1), 2));
    }
}

void ContactDetailsView::updateGeometries() {
    if (m_inGeometries)
        return;
    m_inGeometries = true;
    QHeaderView* h = header();
    int height = 0;
    if (!h->isHidden())
        height = std::min(std::max(h->minimumHeight(), h->sizeHint().height()), h->maximumHeight());
    setViewportMargins(0, height, 0, 0);
    const QRect vg = viewport()->geometry();
    h->setGeometry(vg.left(), vg.top() - height, vg.width(), height);
    QMetaObject::invokeMethod(h, "updateGeometries");
    updateScrollBars();
    m_inGeometries = false;
    QAbstractItemView::updateGeometries();
}

void ContactDetailsView::scrollContentsBy(int dx, int dy) {
    // The tree's own part moves the header along and stops a scroll to the
    // current contact that a click had put off; it leaves the lines alone,
    // since it has no record of them.
    const int oldOffset = header()->offset();
    QTreeView::scrollContentsBy(dx, dy);
    dx = isRightToLeft() ? -dx : dx;
    if (dx != 0 && horizontalScrollMode() == ScrollPerItem) {
        const int newOffset = header()->offset();
        dx = isRightToLeft() ? newOffset - oldOffset : oldOffset - newOffset;
    }
    const int height = m_rowHeight <= 0 ? sizeHintForRow(0) : m_rowHeight;
    if (rows() == 0 || height == 0)
        return;
    const int linesOnScreen = std::min(rows(), viewport()->height() / height);
    if (std::abs(dy) > linesOnScreen) {
        verticalScrollBar()->update();
        viewport()->update();
        return;
    }
    if (dy != 0 && verticalScrollMode() == ScrollPerItem)
        dy *= height;
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void ContactDetailsView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model())
        return;
    executeDelayedItemsLayout();
    updateScrollBars();
    int row = index.row();
    if (row >= rows())
        return;
    const QRect area = viewport()->rect();
    QScrollBar* vbar = verticalScrollBar();
    if (verticalScrollMode() == ScrollPerItem) {
        const int top = vbar->value();
        const int bottom = top + vbar->pageStep();
        if (hint == EnsureVisible && row >= top && row < bottom) {
            // on screen already
        } else if (hint == PositionAtTop || (hint == EnsureVisible && row < top)) {
            vbar->setValue(row);
        } else {  // at the bottom, or in the centre with a preference for the top line
            int y = hint == PositionAtCenter ? area.height() / 2 + m_rowHeight - 1 : area.height();
            if (y > m_rowHeight) {
                while (row >= 0) {
                    y -= m_rowHeight;
                    if (y < 0) {
                        ++row;
                        break;
                    }
                    --row;
                }
            }
            vbar->setValue(row);
        }
    } else {
        const QRect rect(columnViewportPosition(index.column()), rowTop(row),
                         columnWidth(index.column()), m_rowHeight);
        if (rect.isEmpty()) {
            // nothing to show
        } else if (hint == EnsureVisible && area.contains(rect)) {
            viewport()->update(rect);
        } else {
            const bool above =
                hint == EnsureVisible && (rect.top() < area.top() || area.height() < rect.height());
            const bool below = hint == EnsureVisible && rect.bottom() > area.bottom() &&
                               rect.height() < area.height();
            int value = vbar->value();
            if (hint == PositionAtTop || above)
                value += rect.top();
            else if (hint == PositionAtBottom || below)
                value += rect.bottom() - area.height();
            else if (hint == PositionAtCenter)
                value += rect.top() - ((area.height() - rect.height()) / 2);
            vbar->setValue(value);
        }
    }
    const QHeaderView* h = header();
    const int width = viewport()->width();
    const int offset = h->offset();
    const int position = h->sectionPosition(index.column());
    const int cellWidth = h->sectionSize(index.column());
    QScrollBar* hbar = horizontalScrollBar();
    if (hint == PositionAtCenter) {
        hbar->setValue(position - ((width - cellWidth) / 2));
    } else if (position - offset < 0 || cellWidth > width) {
        hbar->setValue(position);
    } else if (position - offset + cellWidth > width) {
        hbar->setValue(position - width + cellWidth);
    }
}

QModelIndex ContactDetailsView::moveCursorOverRows(CursorAction action, Qt::KeyboardModifiers) {
    executeDelayedItemsLayout();
    const int count = rows();
    const QModelIndex current = currentIndex();
    const QHeaderView* h = header();
    if (!current.isValid()) {
        int c = 0;
        while (c < h->count() && h->isSectionHidden(h->logicalIndex(c)))
            ++c;
        if (count > 0 && c < h->count())
            return model()->index(0, h->logicalIndex(c), rootIndex());
        return {};
    }
    const int row = std::max(0, current.row());
    auto at = [&](int r) {
        return r < 0 || r >= count ? QModelIndex()
                                   : model()->index(r, current.column(), rootIndex());
    };
    if (isRightToLeft()) {
        if (action == MoveRight)
            action = MoveLeft;
        else if (action == MoveLeft)
            action = MoveRight;
    }
    switch (action) {
        case MoveNext:
        case MoveDown:
            return at(row + 1 < count ? row + 1 : row);
        case MovePrevious:
        case MoveUp:
            return at(row > 0 ? row - 1 : row);
        case MoveLeft:
        case MoveRight: {
            // Lines have no parts to move between: the keys scroll the columns.
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() + (action == MoveLeft ? -1 : 1) * bar->singleStep());
            updateGeometries();
            viewport()->update();
            break;
        }
        case MovePageUp: {
            const int r = rowAt(rowTop(row) - viewport()->height());
            return at(r < 0 ? 0 : r);
        }
        case MovePageDown: {
            const int r = rowAt(rowTop(row) + viewport()->height());
            return at(r < 0 ? count - 1 : r);
        }
        case MoveHome:
            return at(0);
        case MoveEnd:
            return at(count - 1);
    }
    return current;
}

void ContactDetailsView::selectRows(int top, int bottom, int left, int right,
                                    QItemSelectionModel::SelectionFlags command) {
    QItemSelection selection;
    if (top <= bottom)
        selection.append(QItemSelectionRange(model()->index(top, left, rootIndex()),
                                             model()->index(bottom, right, rootIndex())));
    selectionModel()->select(selection, command);
}

void ContactDetailsView::setSelection(const QRect& rect,
                                      QItemSelectionModel::SelectionFlags command) {
    if (selectionModel() == nullptr || rect.isNull())
        return;
    executeDelayedItemsLayout();
    const QPoint tl(
        isRightToLeft() ? std::max(rect.left(), rect.right()) : std::min(rect.left(), rect.right()),
        std::min(rect.top(), rect.bottom()));
    const QPoint br(
        isRightToLeft() ? std::min(rect.left(), rect.right()) : std::max(rect.left(), rect.right()),
        std::max(rect.top(), rect.bottom()));
    QModelIndex topLeft = indexAt(tl);
    QModelIndex bottomRight = indexAt(br);
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        if (command & QItemSelectionModel::Clear)
            selectionModel()->clear();
        return;
    }
    const int count = rows();
    if (!topLeft.isValid() && count > 0)
        topLeft = model()->index(0, 0, rootIndex());
    if (!bottomRight.isValid() && count > 0)
        bottomRight =
            model()->index(count - 1, header()->logicalIndex(header()->count() - 1), rootIndex());
    if (!(model()->flags(topLeft) & Qt::ItemIsEnabled) ||
        !(model()->flags(bottomRight) & Qt::ItemIsEnabled))
        return;
    const int a = header()->visualIndex(topLeft.column());
    const int b = header()->visualIndex(bottomRight.column());
    selectRows(topLeft.row(), bottomRight.row(), header()->logicalIndex(std::min(a, b)),
               header()->logicalIndex(std::max(a, b)), command);
}

void ContactDetailsView::selectAll() {
    if (selectionModel() == nullptr)
        return;
    executeDelayedItemsLayout();
    if (selectionMode() != SingleSelection && selectionMode() != NoSelection && rows() > 0)
        selectRows(0, rows() - 1, 0, model()->columnCount(rootIndex()) - 1,
                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ContactDetailsView::keyboardSearch(const QString& search) {
    if (model() == nullptr || rows() == 0 || model()->columnCount(rootIndex()) == 0)
        return;
    QModelIndex start =
        currentIndex().isValid() ? currentIndex() : model()->index(0, 0, rootIndex());
    bool skipRow = false;
    const bool timed = m_keyboardInputTime.isValid();
    const qint64 elapsed = timed ? m_keyboardInputTime.restart() : 0;
    if (!timed)
        m_keyboardInputTime.start();
    if (search.isEmpty() || !timed || elapsed > QApplication::keyboardInputInterval()) {
        m_keyboardInput = search;
        skipRow = currentIndex().isValid();
    } else {
        m_keyboardInput += search;
    }
    // The same key again and again ("aaa") steps through the contacts that
    // begin with it.
    bool sameKey = false;
    if (m_keyboardInput.size() > 1) {
        sameKey = m_keyboardInput.count(m_keyboardInput.back()) == m_keyboardInput.size();
        if (sameKey)
            skipRow = true;
    }
    if (skipRow)
        start = model()->index(start.row() + 1 < rows() ? start.row() + 1 : 0, start.column(),
                               rootIndex());
    const QString text = sameKey ? QString(m_keyboardInput.front()) : m_keyboardInput;
    const QModelIndexList match = model()->match(start, Qt::DisplayRole, text);
    if (!match.isEmpty() && match.front().isValid())
        setCurrentIndex(model()->index(match.front().row(), start.column(), rootIndex()));
}

int ContactDetailsView::sizeHintForColumn(int column) const {
    const_cast<ContactDetailsView*>(this)->executeDelayedItemsLayout();
    const int count = rows();
    if (count == 0)
        return -1;
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // As Qt's tree measures: the lines on screen, then by turns those above
    // and below them, as many as the header's precision asks for.
    const int most = header()->resizeContentsPrecision();
    int start = firstRowOnScreen();
    // The line just below the viewport's last pixel, as the tree counts it.
    int end = start < 0 ? -1 : rowAt(viewport()->height());
    if (end < 0 && start >= 0)
        end = count - 1;
    if (start < 0 || end < 0 || end == count - 1) {
        end = count - 1;
        if (most < 0) {
            start = 0;
        } else if (most == 0) {
            start = std::max(0, end - 1);
            for (int left = viewport()->height(); start > 0 && left > 0; --start)
                left -= m_rowHeight;
        } else {
            start = std::max(0, end - most);
        }
    }
    int width = 0, measured = 0;
    auto measure = [&](int row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
        ++measured;
    };
    for (int row = start; row <= end; ++row) {
        measure(row);
        if (measured == most)
            break;
    }
    --end;
    if (most == 0)
        measured = 0;
    while (measured != most && (start > 0 || end < count - 1)) {
        if ((measured % 2 && start > 0) || end == count - 1)
            measure(--start);
        else
            measure(++end);
    }
    return width;
}

QSize ContactDetailsView::viewportSizeHint() const {
    const int count = rows();
    if (count == 0 || m_rowHeight <= 0)
        return QAbstractItemView::viewportSizeHint();
    return QSize(header()->length(),
                 rowTop(count - 1) + m_rowHeight + (header()->isHidden() ? 0 : header()->height()));
}

void ContactDetailsView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    // The first contact sets the height of every line.
    if (topLeft.isValid() && topLeft.row() == 0 && rows() > 0) {
        const int height = indexRowSizeHint(topLeft);
        if (height != m_rowHeight) {
            m_rowHeight = height;
            updateScrollBars();
            viewport()->update();
        }
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // Qt's own repaint of several changed cells asks the tree's records.
    if (topLeft != bottomRight && topLeft.isValid() && bottomRight.isValid() && isVisible()) {
        const auto [first, last] = visibleRows();
        const int top = std::max(first, topLeft.row()), bottom = std::min(last, bottomRight.row());
        if (top <= bottom)
            viewport()->update(
                QRect(0, rowTop(top), viewport()->width(), (bottom - top + 1) * m_rowHeight));
    }
}

void ContactDetailsView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    if (allColumnsShowFocus()) {
        if (previous.isValid() && previous.row() < rows())
            viewport()->update(lineRect(previous.row()));
        if (current.isValid())
            viewport()->update(lineRect(current.row()));
    }
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(accessibleChildIndex(current));
        QAccessible::updateAccessibility(&event);
    }
}

void ContactDetailsView::selectionChanged(const QItemSelection& selected,
                                          const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive())
        return;
    if (!selected.isEmpty() && selected.front().isValid()) {
        QAccessibleEvent event(this, QAccessible::SelectionAdd);
        event.setChild(accessibleChildIndex(selected.front().topLeft()));
        QAccessible::updateAccessibility(&event);
    }
    if (!deselected.isEmpty() && deselected.front().isValid()) {
        QAccessibleEvent event(this, QAccessible::SelectionRemove);
        event.setChild(accessibleChildIndex(deselected.front().topLeft()));
        QAccessible::updateAccessibility(&event);
    }
}

bool ContactDetailsView::viewportEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove: {
            // The contact under the mouse is shown across its whole line.
            const QModelIndex now = indexAt(static_cast<QHoverEvent*>(e)->position().toPoint());
            if (now != m_hover) {
                if (m_hover.isValid())
                    viewport()->update(lineRect(m_hover.row()));
                if (now.isValid())
                    viewport()->update(lineRect(now.row()));
                m_hover = now;
            }
            break;
        }
        case QEvent::HoverLeave:
        case QEvent::Leave:
            if (m_hover.isValid())
                viewport()->update(lineRect(m_hover.row()));
            m_hover = QPersistentModelIndex();
            break;
        default:
            break;
    }
    return QTreeView::viewportEvent(e);
}

void ContactDetailsView::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    m_pressed = (state() == NoState || state() == EditingState) && viewport()->rect().contains(at)
                    ? QPersistentModelIndex(indexAt(at))
                    : QPersistentModelIndex();
    ContactViewInput::mousePressEvent(e);
}

void ContactDetailsView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (state() != NoState || !viewport()->rect().contains(at) || rowAt(at.y()) < 0)
        return;  // below the last line: nothing
    const QPersistentModelIndex index = indexAt(at);
    if (index.isValid()) {
        QAbstractItemView::mouseDoubleClickEvent(e);
        return;
    }
    // On a line but beyond its last column: the double click counts, for
    // no cell, as in Qt's tree.
    if (m_pressed != index) {
        mousePressEvent(e);
        return;
    }
    emit doubleClicked(index);
}

// ---- painting, as Qt's tree paints a flat list

void ContactDetailsView::paintEvent(QPaintEvent* e) {
    executeDelayedItemsLayout();
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    m_paintRow = 0;
    const int count = rows();
    const QRegion& region = e->region();
    if (count == 0 || header()->count() == 0 || itemDelegate() == nullptr) {
        paintEmptyLines(&painter, &option, 0, region.boundingRect().bottom() + 1);
        return;
    }
    const int first = firstRowOnScreen();
    if (first < 0) {
        paintEmptyLines(&painter, &option, 0, region.boundingRect().bottom() + 1);
        return;
    }
    const int firstOffset =
        verticalScrollMode() == ScrollPerPixel ? -(verticalScrollBar()->value() % m_rowHeight) : 0;
    const int width = viewport()->width();
    const bool severalRects = region.rectCount() > 1;
    std::vector<int> drawn;
    for (const QRect& a : region) {
        const QRect area = severalRects ? QRect(0, a.y(), width, a.height()) : a;
        // The visual columns the area meets.
        int left = header()->visualIndexAt(area.left());
        int right = header()->visualIndexAt(area.right());
        if (isRightToLeft()) {
            left = left == -1 ? header()->count() - 1 : left;
            right = right == -1 ? 0 : right;
        } else {
            left = left == -1 ? 0 : left;
            right = right == -1 ? header()->count() - 1 : right;
        }
        m_paintColumns = {std::min(left, right), std::max(left, right)};
        int row = first, y = firstOffset;
        if (area.top() > y + m_rowHeight) {
            const int skip = (area.top() - y) / m_rowHeight;
            row += skip;
            y += skip * m_rowHeight;
        }
        while (row < count && y + m_rowHeight <= area.top()) {
            ++row;
            y += m_rowHeight;
        }
        for (; row < count && y <= area.bottom(); ++row, y += m_rowHeight) {
            option.rect = QRect(0, y, width, m_rowHeight);
            // Every line but the last has one after it, as the tree marks it.
            option.state = state | (row < count - 1 ? QStyle::State_Sibling : QStyle::State_None);
            m_paintRow = row;
            if (!severalRects || std::find(drawn.begin(), drawn.end(), row) == drawn.end()) {
                drawRow(&painter, option, model()->index(row, 0, rootIndex()));
                if (severalRects)
                    drawn.push_back(row);
            }
        }
        if (y <= area.bottom()) {
            m_paintRow = row;
            paintEmptyLines(&painter, &option, y, area.bottom());
        }
    }
}

void ContactDetailsView::paintEmptyLines(QPainter* painter, QStyleOptionViewItem* option, int y,
                                         int bottom) const {
    if (!alternatingRowColors() ||
        !style()->styleHint(QStyle::SH_ItemView_PaintAlternatingRowColorsForEmptyArea, option,
                            this))
        return;
    int height = m_rowHeight;
    if (height <= 0) {
        height = itemDelegate()->sizeHint(*option, QModelIndex()).height();
        if (height <= 0)
            return;
    }
    for (; y <= bottom; y += height) {
        option->rect.setRect(0, y, viewport()->width(), height);
        option->features.setFlag(QStyleOptionViewItem::Alternate, m_paintRow & 1);
        ++m_paintRow;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, option, painter, this);
    }
}

void ContactDetailsView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    const int y = option.rect.y();
    const QHeaderView* h = header();
    const QModelIndex current = currentIndex();
    const QStyle::State state = opt.state;
    const auto [left, right] = m_paintColumns;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const bool focusAcross = allColumnsShowFocus();
    const bool focused = hasFocus();
    const int row = index.row();
    bool lineHasFocus = false;
    if (focusAcross && focused && current.isValid() && current.row() == row)
        // The focus mark may lie in a column not painted now.
        for (int c = 0; c < h->count() && !lineHasFocus; ++c)
            if ((c < left || c >= right) && model()->index(row, c, rootIndex()) == current)
                lineHasFocus = true;

    // Selected rows fill the whole cell, decoration included.
    opt.showDecorationSelected =
        (selectionBehavior() & SelectRows) || option.showDecorationSelected;
    const bool hoverRow = selectionBehavior() == SelectRows && m_hover.isValid() &&
                          index.parent() == m_hover.parent() && row == m_hover.row();

    // The visual columns from left to right that are shown, and where each
    // lies in the line.
    std::vector<int> columns;
    int beforeLeft = -1, afterRight = -1;
    for (int v = left - 1; v >= 0; --v)
        if (!h->isSectionHidden(h->logicalIndex(v))) {
            beforeLeft = h->logicalIndex(v);
            break;
        }
    for (int v = left; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical))
            continue;
        if (v > right) {
            afterRight = logical;
            break;
        }
        columns.push_back(logical);
    }
    const int treeColumn = treePosition() < 0 ? h->logicalIndex(0) : treePosition();
    for (size_t k = 0; k < columns.size(); ++k) {
        const int section = columns[k];
        const int next = k + 1 >= columns.size() ? afterRight : columns[k + 1];
        const int previous = k == 0 ? beforeLeft : columns[k - 1];
        QStyleOptionViewItem::ViewItemPosition position;
        if (h->count() == 1 || (next == 0 && previous == -1) || (section == 0 && next == -1))
            position = QStyleOptionViewItem::OnlyOne;
        else if (section == treeColumn || (next != 0 && previous == -1))
            position = QStyleOptionViewItem::Beginning;
        else if (next == 0 || next == -1)
            position = QStyleOptionViewItem::End;
        else
            position = QStyleOptionViewItem::Middle;

        const int x = columnViewportPosition(section);
        const int width = h->sectionSize(section);
        const QModelIndex cell = model()->index(row, section, rootIndex());
        if (!cell.isValid())
            continue;
        opt.state = state;
        opt.viewItemPosition = position;
        if (selectionModel()->isSelected(cell))
            opt.state |= QStyle::State_Selected;
        if (focused && current == cell) {
            if (focusAcross)
                lineHasFocus = true;
            else
                opt.state |= QStyle::State_HasFocus;
        }
        opt.state.setFlag(QStyle::State_MouseOver, hoverRow || cell == m_hover);
        if (enabled) {
            QPalette::ColorGroup group;
            if (!(model()->flags(cell) & Qt::ItemIsEnabled)) {
                opt.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            } else if (opt.state & QStyle::State_Active) {
                group = QPalette::Active;
            } else {
                group = QPalette::Inactive;
            }
            opt.palette.setCurrentColorGroup(group);
        }
        if (alternatingRowColors())
            opt.features.setFlag(QStyleOptionViewItem::Alternate, m_paintRow & 1);

        if (section == treeColumn) {
            // The tree's branch area: as wide as no indentation, in a flat list.
            opt.rect = QRect(isRightToLeft() ? x + width : x, y, 0, option.rect.height());
            const bool showDecorationSelected = opt.showDecorationSelected;
            opt.showDecorationSelected =
                style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &opt, this);
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            const QStyle::State kept = opt.state;
            opt.state &= ~QStyle::State_Selected;
            opt.rect.setRect(x, y, width, option.rect.height());
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            opt.state = kept;
            opt.showDecorationSelected = showDecorationSelected;
        } else {
            const QStyle::State kept = opt.state;
            opt.state &= ~QStyle::State_Selected;
            opt.rect.setRect(x, y, width, option.rect.height());
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
            opt.state = kept;
        }
        itemDelegateForIndex(cell)->paint(painter, opt, cell);
    }

    if (lineHasFocus) {
        QStyleOptionFocusRect o;
        o.QStyleOption::operator=(option);
        o.state |= QStyle::State_KeyboardFocusChange;
        const QPalette::ColorGroup group =
            (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        o.backgroundColor = option.palette.color(
            group, selectionModel()->isSelected(index) ? QPalette::Highlight : QPalette::Window);
        const int x = option.showDecorationSelected ? 0 : h->sectionPosition(0);
        const QRect focusRect(x - h->offset(), y, h->length() - x, option.rect.height());
        o.rect = style()->visualRect(layoutDirection(), viewport()->rect(), focusRect);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, painter);
        if (!option.showDecorationSelected && h->sectionsMoved() && h->visualIndex(0) != 0) {
            o.rect = style()->visualRect(layoutDirection(), viewport()->rect(),
                                         QRect(0, y, h->sectionPosition(0), option.rect.height()));
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, painter);
        }
    }
}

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
    // The focus mark shows across the whole line in the view in use.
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

namespace {

// How many texts of each column fitColumns() measures.
constexpr size_t kCandidates = 24;

struct Candidate {
    size_t length;
    int row;
};

// The order of the candidates: longer first, and among texts as long the
// earlier row.
bool longerOrEarlier(const Candidate& a, const Candidate& b) {
    return a.length != b.length ? a.length > b.length : a.row < b.row;
}

// The best texts of one column among some of its rows, taken in row order,
// by longerOrEarlier, in a small heap whose front is the worst kept. Twice
// kCandidates are kept: however the rows are shared out, the runs together
// then hold every text the choice of candidateRows() can fall on.
class LongestInRun {
public:
    static constexpr size_t kKept = 2 * kCandidates;

    LongestInRun() { m_kept.reserve(kKept); }
    void add(size_t length, int row) {
        if (m_kept.size() < kKept) {
            m_kept.push_back({length, row});
            std::push_heap(m_kept.begin(), m_kept.end(), longerOrEarlier);
        } else if (length > m_kept.front().length) {
            // A text only as long as the worst kept comes in a later row: no better.
            std::pop_heap(m_kept.begin(), m_kept.end(), longerOrEarlier);
            m_kept.back() = {length, row};
            std::push_heap(m_kept.begin(), m_kept.end(), longerOrEarlier);
        }
    }
    const std::vector<Candidate>& kept() const { return m_kept; }

private:
    std::vector<Candidate> m_kept;
};

// The rows of the kCandidates longest texts of a column, from all that the
// runs over its rows kept. Which of the texts exactly as long as the shortest
// candidate are taken is the choice of one pass over all rows in order
// that keeps the kCandidates longest in a heap, lets a text in only when
// it is longer than the shortest kept, and then drops the earliest of the
// shortest: of the texts of that length among the first kCandidates rows
// with a text at least as long, the last. The candidates, and so the
// column widths, are the same however the rows were shared out.
std::vector<int> candidateRows(std::vector<Candidate> all) {
    std::sort(all.begin(), all.end(), longerOrEarlier);
    std::vector<int> rows;
    rows.reserve(kCandidates);
    if (all.size() <= kCandidates) {
        for (const Candidate& c : all)
            rows.push_back(c.row);
        return rows;
    }
    const size_t cut = all[kCandidates - 1].length;
    auto atCut = all.begin();
    for (; atCut->length > cut; ++atCut)
        rows.push_back(atCut->row);
    auto pastCut =
        std::find_if(atCut, all.end(), [cut](const Candidate& c) { return c.length < cut; });
    // The rows with a text at least `cut` long, in row order: every such
    // row before the last candidate is among them.
    std::vector<Candidate> atLeastCut(all.begin(), pastCut);
    std::sort(atLeastCut.begin(), atLeastCut.end(),
              [](const Candidate& a, const Candidate& b) { return a.row < b.row; });
    atLeastCut.resize(std::min(atLeastCut.size(), kCandidates));
    for (auto it = atLeastCut.rbegin(); it != atLeastCut.rend() && rows.size() < kCandidates; ++it)
        if (it->length == cut)
            rows.push_back(it->row);
    return rows;
}

// The rows are scanned in chunks of this many, which the threads take in
// turn, so that a thread that starts late on a busy machine takes fewer;
// fewer rows than a few chunks are not worth a thread.
constexpr size_t kRowsPerChunk = size_t{1} << 13;
constexpr size_t kRowsPerThread = 4 * kRowsPerChunk;

// The rows whose texts fitColumns() measures, per column.
std::array<std::vector<int>, PhonebookList::kColumnCount> candidateRowsOf(
    const std::vector<Contact>& contacts) {
    constexpr int columns = PhonebookList::kColumnCount;
    const size_t n = contacts.size();
    const size_t chunks = (n + kRowsPerChunk - 1) / kRowsPerChunk;
    const size_t threads = parallelShares(n, kRowsPerThread);
    // Made here: the threads only fill what is ready for them. The chunks of
    // each thread come in row order, as LongestInRun needs.
    std::vector<std::array<LongestInRun, columns>> longest(threads);
    runChunksInParallel(chunks, threads, [&](size_t t, size_t c) {
        auto& mine = longest[t];
        for (size_t i = c * kRowsPerChunk, end = std::min(n, i + kRowsPerChunk); i < end; ++i)
            for (int col = 0; col < columns; ++col)
                mine[col].add(contacts[i].text(static_cast<ContactField>(col)).size(),
                              static_cast<int>(i));
    });
    std::array<std::vector<int>, columns> rows;
    for (int col = 0; col < columns; ++col) {
        std::vector<Candidate> all;
        all.reserve(threads * LongestInRun::kKept);
        for (const auto& run : longest)
            all.insert(all.end(), run[col].kept().begin(), run[col].kept().end());
        rows[col] = candidateRows(std::move(all));
    }
    return rows;
}

}  // namespace

void ContactDetailsView::fitColumns() {
    m_columnsStale = false;
    if (m_list == nullptr)
        return;
    // Each column as wide as its widest entry. Measuring every text of a large
    // phonebook would take long, so only the longest texts of each column (by
    // character count) are measured: the widest entry is among them.
    const auto candidates = candidateRowsOf(m_list->contacts());
    const QFontMetrics fm(font());
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
    int widths[PhonebookList::kColumnCount];
    for (int col = 0; col < PhonebookList::kColumnCount; ++col) {
        int width =
            fm.horizontalAdvance(m_list->headerData(col, Qt::Horizontal).toString()) + 2 * padding;
        for (int row : candidates[col]) {
            QString text = m_list->data(m_list->index(row, col)).toString();
            width = std::max(width, fm.horizontalAdvance(text) + padding);
        }
        if (col == PhonebookList::NameColumn)
            width += iconSize().width() + 6;
        widths[col] = width;
    }
    // The tree repaints its lines for a column's new width on a timer of
    // its own, which runs after the paint of the view just shown: the
    // lines would be painted twice over. They are laid out and repainted
    // once, at the new widths, here; the header repaints itself.
    bool resized = false;
    {
        const QSignalBlocker quiet(header());
        for (int col = 0; col < PhonebookList::kColumnCount; ++col)
            if (header()->sectionSize(col) != widths[col]) {
                header()->resizeSection(col, widths[col]);
                resized = true;
            }
    }
    if (resized) {
        updateGeometries();
        viewport()->update();
    }
}
