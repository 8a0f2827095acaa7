#include "core/model/phonebooklist.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "core/model/ansicodec.h"

namespace {
constexpr const char* kColumnTitles[PhonebookList::kColumnCount] = {"Name", "Company", "Phone",
                                                                    "Fax",  "EMail",   "Address"};

using RowRange = PhonebookList::RowRange;

// Cuts the runs to rows 0 to count - 1, drops empty ones, and sorts and
// merges overlapping or touching runs (most callers hand them sorted).
std::vector<RowRange> normalized(std::vector<RowRange> ranges, int count) {
    for (auto& r : ranges)
        r = {std::max(r.first, 0), std::min(r.second, count - 1)};
    std::erase_if(ranges, [](const RowRange& r) { return r.first > r.second; });
    if (!std::is_sorted(ranges.begin(), ranges.end()))
        std::sort(ranges.begin(), ranges.end());
    size_t out = 0;
    for (size_t in = 0; in < ranges.size(); ++in) {
        if (out > 0 && ranges[in].first <= ranges[out - 1].second + 1)
            ranges[out - 1].second = std::max(ranges[out - 1].second, ranges[in].second);
        else
            ranges[out++] = ranges[in];
    }
    ranges.resize(out);
    return ranges;
}

// Both arguments sorted and merged; so is the result.
std::vector<RowRange> united(const std::vector<RowRange>& a, const std::vector<RowRange>& b) {
    std::vector<RowRange> out;
    out.reserve(a.size() + b.size());
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const RowRange& next = j == b.size() || (i < a.size() && a[i] < b[j]) ? a[i++] : b[j++];
        if (!out.empty() && next.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, next.second);
        else
            out.push_back(next);
    }
    return out;
}

// The rows of `a` that are not in `b`; both sorted and merged.
std::vector<RowRange> without(const std::vector<RowRange>& a, const std::vector<RowRange>& b) {
    std::vector<RowRange> out;
    out.reserve(a.size() + b.size());
    size_t j = 0;
    for (RowRange r : a) {
        while (j < b.size() && b[j].second < r.first)
            ++j;
        for (size_t k = j; k < b.size() && b[k].first <= r.second; ++k) {
            if (b[k].first > r.first)
                out.emplace_back(r.first, b[k].first - 1);
            r.first = std::max(r.first, b[k].second + 1);
        }
        if (r.first <= r.second)
            out.push_back(r);
    }
    return out;
}

// The rows whose first column a selection-model difference covers: a row
// counts as selected by its first column, as isSelected() asks.
std::vector<RowRange> rowsOf(const QItemSelection& selection, int count) {
    std::vector<RowRange> rows;
    rows.reserve(static_cast<size_t>(selection.size()));
    for (const QItemSelectionRange& range : selection)
        if (range.isValid() && range.left() <= 0 && range.right() >= 0)
            rows.emplace_back(range.top(), range.bottom());
    return normalized(std::move(rows), count);
}

}  // namespace

PhonebookList::PhonebookList(QObject* parent)
    : QAbstractTableModel(parent), m_selection(new QItemSelectionModel(this, this)) {
    auto notify = [this] {
        if (!m_quiet)
            emit changed();
    };
    // First, so that every other handler of the difference finds the runs up to date.
    connect(m_selection, &QItemSelectionModel::selectionChanged, this,
            &PhonebookList::onSelectionChanged);
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, notify);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, notify);
}

PhonebookList::~PhonebookList() = default;

const Contact* PhonebookList::contactAt(int i) const {
    if (i < 0 || i >= count())
        return nullptr;
    return &m_contacts[static_cast<size_t>(i)];
}

int PhonebookList::append(Contact c) {
    return insertAt(count(), std::move(c));
}

int PhonebookList::insertAt(int i, Contact c) {
    i = std::clamp(i, 0, count());
    beginInsertRows({}, i, i);
    m_contacts.insert(m_contacts.begin() + i, std::move(c));
    endInsertRows();
    // The selection model splits a run at the new row and moves the later
    // rows down; the new contact is not selected.
    auto at =
        std::lower_bound(m_ranges.begin(), m_ranges.end(), RowRange{i, i},
                         [](const RowRange& a, const RowRange& b) { return a.second < b.first; });
    if (at != m_ranges.end() && at->first < i) {
        const int end = at->second;
        at->second = i - 1;
        at = m_ranges.insert(at + 1, {i, end});
    }
    for (; at != m_ranges.end(); ++at) {
        ++at->first;
        ++at->second;
    }
    emit changed();
    return i;
}

void PhonebookList::appendMany(std::vector<Contact>&& batch) {
    if (batch.empty())
        return;
    int first = count();
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    if (m_contacts.capacity() < m_contacts.size() + batch.size())
        m_contacts.reserve(std::max(m_contacts.size() + batch.size(), m_contacts.capacity() * 2));
    std::move(batch.begin(), batch.end(), std::back_inserter(m_contacts));
    batch.clear();
    endInsertRows();
    emit changed();
}

void PhonebookList::reserveMore(int n) {
    m_contacts.reserve(m_contacts.size() + static_cast<size_t>(n));
#ifdef MADV_HUGEPAGE
    // A million contacts are 12 MB: in large pages where the system has
    // them, that is a few faults instead of three thousand.
    constexpr uintptr_t large = uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<uintptr_t>(m_contacts.data()) + large - 1) & ~(large - 1);
    const auto end =
        reinterpret_cast<uintptr_t>(m_contacts.data() + m_contacts.capacity()) & ~(large - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void PhonebookList::keepTexts(ContactTextBlock::Memory block) {
    if (block)
        m_textBlocks.push_back(std::move(block));
}

void PhonebookList::remove(int i) {
    removeMany({i});
}

void PhonebookList::removeMany(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= count(); }),
        rows.end());
    if (rows.empty())
        return;
    m_quiet = true;
    // The selection of the contacts that stay is taken aside and put back by
    // their new indexes: left in place, the selection model would re-map
    // every range for every removed block.
    std::vector<RowRange> keep;
    {
        size_t k = 0;
        for (const auto& [a, b] : selectedRanges()) {
            for (int r = a; r <= b; ++r) {
                while (k < rows.size() && rows[k] < r)
                    ++k;
                if (k < rows.size() && rows[k] == r)
                    continue;
                int shifted = r - static_cast<int>(k);
                if (!keep.empty() && keep.back().second + 1 == shifted)
                    keep.back().second = shifted;
                else
                    keep.emplace_back(shifted, shifted);
            }
        }
    }
    const int focus = focusIndex();
    const bool focusRemoved = focus >= 0 && std::binary_search(rows.begin(), rows.end(), focus);
    clearSelectionModel();
    // A few blocks go one by one, so that the views keep their scroll
    // position. Many scattered ones (every other contact of a long list) go
    // in one compacting pass: block by block, each erase would move the rest
    // of the list again.
    size_t blocks = 1;
    for (size_t k = 1; k < rows.size(); ++k)
        if (rows[k] != rows[k - 1] + 1)
            ++blocks;
    if (blocks > 1 && blocks * m_contacts.size() > kBlockwiseRemovalBudget) {
        beginResetModel();
        size_t out = static_cast<size_t>(rows.front()), k = 0;
        for (size_t in = out; in < m_contacts.size(); ++in) {
            if (k < rows.size() && static_cast<size_t>(rows[k]) == in) {
                ++k;
                continue;
            }
            m_contacts[out++] = std::move(m_contacts[in]);
        }
        m_contacts.resize(out);
        endResetModel();
        int newFocus =
            focusRemoved || focus < 0
                ? -1
                : focus - static_cast<int>(std::lower_bound(rows.begin(), rows.end(), focus) -
                                           rows.begin());
        m_selection->setCurrentIndex(newFocus >= 0 ? index(newFocus, 0) : QModelIndex(),
                                     QItemSelectionModel::NoUpdate);
        setSelectedRanges(keep);  // ends the quiet phase with one change event
        return;
    }
    // Remove block by block from the bottom, so earlier indexes stay valid.
    size_t end = rows.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        int first = rows[begin], last = rows[end - 1];
        beginRemoveRows({}, first, last);
        m_contacts.erase(m_contacts.begin() + first, m_contacts.begin() + last + 1);
        endRemoveRows();
        end = begin;
    }
    // The selection model hands the current index on to a neighbour; a
    // removed contact takes its focus mark with it instead.
    if (focusRemoved)
        m_selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    setSelectedRanges(keep);  // ends the quiet phase with one change event
}

void PhonebookList::removeSelected() {
    removeMany(selectedRows());
}

void PhonebookList::clear() {
    if (m_contacts.empty())
        return;
    beginResetModel();
    m_contacts.clear();
    m_textBlocks.clear();
    endResetModel();
    // The selection model forgets its selection with the reset, without a word.
    setRanges({});
    emit changed();
}

void PhonebookList::setContact(int i, const Contact& c) {
    if (i < 0 || i >= count())
        return;
    m_contacts[static_cast<size_t>(i)] = c;
    emitRowChanged(i);
}

void PhonebookList::setCategory(int i, int category) {
    if (i < 0 || i >= count())
        return;
    m_contacts[static_cast<size_t>(i)].setCategory(category);
    emitRowChanged(i);
}

void PhonebookList::setCategoryOfSelected(int category) {
    const std::vector<RowRange> ranges = m_ranges;
    if (ranges.empty())
        return;
    for (const auto& [a, b] : ranges) {
        for (int r = a; r <= b; ++r)
            m_contacts[static_cast<size_t>(r)].setCategory(category);
        emit dataChanged(index(a, 0), index(b, kColumnCount - 1));
    }
    emit changed();
}

void PhonebookList::emitRowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    emit changed();
}

bool PhonebookList::isSelected(int i) const {
    if (i < 0 || i >= count())
        return false;
    auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), i,
                                  [](int row, const RowRange& r) { return row < r.first; });
    return after != m_ranges.begin() && std::prev(after)->second >= i;
}

void PhonebookList::setSelected(int i, bool on) {
    if (i < 0 || i >= count())
        return;
    m_selection->select(index(i, 0),
                        (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                            QItemSelectionModel::Rows);
}

bool PhonebookList::hasFocusMark(int i) const {
    return i >= 0 && focusIndex() == i;
}

void PhonebookList::setFocusMark(int i, bool on) {
    if (i < 0 || i >= count())
        return;
    if (on)
        m_selection->setCurrentIndex(index(i, 0), QItemSelectionModel::NoUpdate);
    else if (focusIndex() == i)
        m_selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

int PhonebookList::focusIndex() const {
    QModelIndex cur = m_selection->currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

void PhonebookList::onSelectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
    if (m_ownSelectionChange)
        return;
    std::vector<RowRange> ranges = m_ranges;
    if (!deselected.isEmpty())
        ranges = without(ranges, rowsOf(deselected, count()));
    if (!selected.isEmpty())
        ranges = united(ranges, rowsOf(selected, count()));
    setRanges(std::move(ranges));
}

void PhonebookList::setRanges(std::vector<RowRange> ranges) {
    m_ranges = std::move(ranges);
    m_selectedCount = 0;
    for (const auto& [a, b] : m_ranges)
        m_selectedCount += b - a + 1;
}

void PhonebookList::clearSelectionModel() {
    setRanges({});
    m_ownSelectionChange = true;
    m_selection->select(QItemSelection(), QItemSelectionModel::Clear);
    m_ownSelectionChange = false;
}

std::vector<int> PhonebookList::selectedRows() const {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(m_selectedCount));
    for (const auto& [a, b] : selectedRanges())
        for (int r = a; r <= b; ++r)
            rows.push_back(r);
    return rows;
}

int PhonebookList::firstSelected() const {
    return m_ranges.empty() ? -1 : m_ranges.front().first;
}

void PhonebookList::setSelectedRanges(const std::vector<RowRange>& ranges) {
    // The selection model gets the merged runs, as few as there can be.
    // Clearing first and then selecting into an empty selection keeps its
    // comparison of old and new selections linear.
    m_quiet = true;
    std::vector<RowRange> runs = normalized(ranges, count());
    clearSelectionModel();
    QItemSelection sel;
    sel.reserve(static_cast<qsizetype>(runs.size()));
    for (const auto& [top, bottom] : runs)
        sel.append(QItemSelectionRange(index(top, 0), index(bottom, kColumnCount - 1)));
    setRanges(std::move(runs));
    if (!sel.isEmpty()) {
        m_ownSelectionChange = true;
        m_selection->select(sel, QItemSelectionModel::Select);
        m_ownSelectionChange = false;
    }
    m_quiet = false;
    emit changed();
}

void PhonebookList::selectAll() {
    if (count() > 0)
        setSelectedRanges({{0, count() - 1}});
}

void PhonebookList::invertSelection() {
    std::vector<RowRange> inverted;
    int next = 0;
    for (const auto& [a, b] : m_ranges) {
        if (a > next)
            inverted.emplace_back(next, a - 1);
        next = b + 1;
    }
    if (next < count())
        inverted.emplace_back(next, count() - 1);
    setSelectedRanges(inverted);
}

void PhonebookList::clearSelection() {
    setSelectedRanges({});
}

void PhonebookList::reorder(const std::vector<int>& newOrder) {
    if (newOrder.size() != m_contacts.size())
        return;
    std::vector<int> newIndexOf(newOrder.size());
    for (size_t k = 0; k < newOrder.size(); ++k)
        newIndexOf[static_cast<size_t>(newOrder[k])] = static_cast<int>(k);
    // The selection is taken aside and put back by the new indexes: left in
    // the selection model, it would be tracked through one persistent index
    // per selected contact and rebuilt range by range afterwards.
    m_quiet = true;
    std::vector<int> selected = selectedRows();
    const int focus = focusIndex();
    clearSelectionModel();
    m_selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Contact> sorted;
    sorted.reserve(m_contacts.size());
    for (int old : newOrder)
        sorted.push_back(std::move(m_contacts[static_cast<size_t>(old)]));
    m_contacts = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& idx : from)
        to.append(index(newIndexOf[static_cast<size_t>(idx.row())], idx.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);

    if (focus >= 0)
        m_selection->setCurrentIndex(index(newIndexOf[static_cast<size_t>(focus)], 0),
                                     QItemSelectionModel::NoUpdate);
    for (int& r : selected)
        r = newIndexOf[static_cast<size_t>(r)];
    std::sort(selected.begin(), selected.end());
    std::vector<RowRange> ranges;
    for (int r : selected) {
        if (!ranges.empty() && ranges.back().second + 1 == r)
            ranges.back().second = r;
        else
            ranges.emplace_back(r, r);
    }
    setSelectedRanges(ranges);  // ends the quiet phase with one change event
}

void PhonebookList::setDecorator(std::function<QVariant(int)> decorator) {
    m_decorator = std::move(decorator);
}

int PhonebookList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int PhonebookList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant PhonebookList::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.row() >= count() || idx.column() >= kColumnCount)
        return {};
    const Contact& c = m_contacts[static_cast<size_t>(idx.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return ansi::decode(c.text(static_cast<ContactField>(idx.column())));
        case Qt::DecorationRole:
            if (idx.column() == NameColumn && m_decorator)
                return m_decorator(c.category());
            return {};
        case CategoryRole:
            return c.category();
        default:
            return {};
    }
}

QVariant PhonebookList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kColumnCount)
        return QString::fromLatin1(kColumnTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags PhonebookList::flags(const QModelIndex& idx) const {
    if (!idx.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
