// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/phonebooklist.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "core/model/ansicodec.h"
#include "core/model/pagebuffer.h"

namespace {
// Keeps the contacts in a Qt table model, with their selection, focus and optional card keys in
// step as rows come, go and move. Contacts arrive either announced at once or staged by a load, in
// which case they stay out of count() until showStaged() makes rows of them. The card key array is
// either empty or parallel to the contacts, with 0 for no key, so a list without keys pays nothing
// for it. Removing and reordering set m_quiet, take the selection aside and end in
// setSelectedRanges(), which emits a single changed().
constexpr const char* kColumnTitles[PhonebookList::kColumnCount] = {"Name", "Company", "Phone",
                                                                    "Fax",  "EMail",   "Address"};

using RowRange = PhonebookList::RowRange;

}  // namespace

PhonebookList::PhonebookList(QObject* parent)
    : QAbstractTableModel(parent), m_selection(new RowSelectionModel(this, this)) {
    // Passes a change of selection or focus on as changed(), except in a quiet phase, whose many
    // small steps end in one event of their own.
    auto notify = [this] {
        if (!m_quiet)
            emit changed();
    };
    connect(m_selection, &RowSelectionModel::runsChanged, this, notify);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, notify);
}

PhonebookList::~PhonebookList() = default;

// The pointer leads into the vector, so it holds only until contacts are next added, removed or
// reordered.
const Contact* PhonebookList::contactAt(int i) const {
    if (i < 0 || i >= count())
        return nullptr;
    return &m_contacts[static_cast<size_t>(i)];
}

// The rows are shown while the load still counts as running, so a slot that answers their signals
// cannot change the contacts yet.
PhonebookList::Loading::~Loading() {
    m_list.showStaged();
    --m_list.m_loading;
}

// Slots and events can run in the middle of a load. A debug build stops here; in a release build
// the caller gets true and leaves the list as it is.
bool PhonebookList::refusedWhileLoading() const {
    Q_ASSERT_X(!loading(), "PhonebookList", "the contacts changed while a load runs");
    return loading();
}

int PhonebookList::append(Contact c, int64_t cardKey) {
    return insertAt(count(), std::move(c), cardKey);
}

int PhonebookList::insertAt(int i, Contact c, int64_t cardKey) {
    if (refusedWhileLoading())
        return -1;
    // An index outside the list goes to the nearer end: in a list of 3, -5 becomes 0 and 99
    // becomes 3.
    i = std::clamp(i, 0, count());
    beginInsertRows({}, i, i);
    m_contacts.insert(m_contacts.begin() + i, std::move(c));
    // An existing array gets a slot for every contact, keyed or not, to stay parallel. A new one
    // is made only for a non-zero key, and since the contact is already in, it has slot i from the
    // start.
    if (!m_cardKeys.empty())
        m_cardKeys.insert(m_cardKeys.begin() + i, cardKey);
    else if (cardKey != 0)
        makeCardKeys();
    if (cardKey != 0) {
        m_cardKeys[static_cast<size_t>(i)] = cardKey;
        ++m_keyedCount;
    }
    endInsertRows();
    m_selection->rowInserted(i);
    emit changed();
    return i;
}

void PhonebookList::appendMany(std::vector<Contact>&& batch, std::span<const int64_t> cardKeys) {
    if (batch.empty() || refusedWhileLoading())
        return;
    Q_ASSERT(cardKeys.empty() || cardKeys.size() == batch.size());
    // Surplus keys are cut off here; contacts left without a key get 0 from the last resize below.
    cardKeys = cardKeys.first(std::min(cardKeys.size(), batch.size()));
    const size_t keyed = static_cast<size_t>(
        std::count_if(cardKeys.begin(), cardKeys.end(), [](int64_t k) { return k != 0; }));
    int first = count();
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    // Reserving only the exact need would move the whole list again for each batch. With 100
    // contacts in a capacity of 100 and a batch of 10, this reserves 200, not 110.
    if (m_contacts.capacity() < m_contacts.size() + batch.size())
        m_contacts.reserve(std::max(m_contacts.size() + batch.size(), m_contacts.capacity() * 2));
    const size_t oldSize = m_contacts.size();
    std::move(batch.begin(), batch.end(), std::back_inserter(m_contacts));
    batch.clear();
    if (keyed > 0)
        makeCardKeys();
    if (!m_cardKeys.empty()) {
        // A newly made array already covers the batch, so it is cut back before the keys go in.
        // For 3 old contacts and the keys 7 and 0, five zeros become three, then 7 and 0 follow.
        m_cardKeys.resize(oldSize);
        m_cardKeys.insert(m_cardKeys.end(), cardKeys.begin(), cardKeys.end());
        m_cardKeys.resize(m_contacts.size());
        m_keyedCount += keyed;
    }
    endInsertRows();
    emit changed();
}

// Needs the contact to be in m_contacts already, as its last element; the key goes into the slot
// at the same index.
void PhonebookList::stageCardKey(int64_t key) {
    makeCardKeys();
    // A new array holds a 0 for the contact just staged already.
    m_cardKeys.resize(m_contacts.size() - 1);
    m_cardKeys.push_back(key);
    if (key != 0)
        ++m_keyedCount;
}

// Does nothing to an array that exists, whatever its length; a new one holds a zero for each
// contact, staged ones included.
void PhonebookList::makeCardKeys() {
    if (m_cardKeys.empty()) {
        m_cardKeys.reserve(m_contacts.capacity());
        m_cardKeys.resize(m_contacts.size());
    }
}

void PhonebookList::dropCardKeysIfNone() {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    // m_keyedCount must be right by now, so keys are let go before this is called.
    if (m_keyedCount == 0)
        std::vector<int64_t>().swap(m_cardKeys);
}

int64_t PhonebookList::cardKey(int i) const {
    if (i < 0 || i >= count() || m_cardKeys.empty())
        return 0;
    return m_cardKeys[static_cast<size_t>(i)];
}

void PhonebookList::setCardKey(int i, int64_t key) {
    if (i < 0 || i >= count() || refusedWhileLoading())
        return;
    if (key != 0)
        makeCardKeys();
    if (m_cardKeys.empty())
        return;
    int64_t& slot = m_cardKeys[static_cast<size_t>(i)];
    if (slot == key)
        return;
    // The old key is let go while the slot still holds it. Setting the last remaining key to 0
    // thus brings the count to none, and the array is dropped below.
    letGoCardKey(slot);
    slot = key;
    if (key != 0)
        ++m_keyedCount;
    dropCardKeysIfNone();
}

void PhonebookList::showStaged() {
    if (m_staged == 0)
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(m_staged) - 1);
    // The contacts are in the vector already; zeroing m_staged between the two calls is what
    // brings them into count(). With 100 rows and 16 staged, rows 100 to 115 appear.
    m_staged = 0;
    endInsertRows();
    emit changed();
}

void PhonebookList::reserveMore(int n) {
    m_contacts.reserve(m_contacts.size() + static_cast<size_t>(n));
#ifdef MADV_HUGEPAGE
    // A million contacts are 12 MB: in large pages where the system has
    // them, that is a few faults instead of three thousand.
    constexpr uintptr_t large = kLargePage;
    // The start is rounded up and the end down, so only large pages wholly inside the array are
    // named. If large were 16, an array from 20 to 70 would give 32 to 64. This needs a power of
    // two.
    const auto begin = (reinterpret_cast<uintptr_t>(m_contacts.data()) + large - 1) & ~(large - 1);
    const auto end =
        reinterpret_cast<uintptr_t>(m_contacts.data() + m_contacts.capacity()) & ~(large - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// The list owns the block from here on. Removing contacts does not release it, since other
// contacts' texts may lie in the same block; clear() does.
void PhonebookList::keepTexts(ContactTextBlock::Memory block) {
    if (block)
        m_textBlocks.push_back(std::move(block));
}

void PhonebookList::remove(int i) {
    removeMany({i});
}

void PhonebookList::removeMany(std::vector<int> rows) {
    if (refusedWhileLoading())
        return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= count(); }),
        rows.end());
    if (rows.empty())
        return;
    m_quiet = true;
    // The selection of the contacts that stay is taken aside and put back by
    // their new indexes (the selection model's runs do not follow the rows).
    std::vector<RowRange> keep;
    {
        // k counts the removed rows below r, so r moves up by k. Removing 2 and 5 from a selection
        // of 1 to 6 leaves 1, 3, 4 and 6, which become the single run 1 to 4. Both lists must
        // ascend.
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
    m_selection->setRuns({});
    // A few blocks go one by one, so that the views keep their scroll
    // position. Many scattered ones (every other contact of a long list) go
    // in one compacting pass: block by block, each erase would move the rest
    // of the list again.
    size_t blocks = 1;
    for (size_t k = 1; k < rows.size(); ++k)
        if (rows[k] != rows[k - 1] + 1)
            ++blocks;
    const bool keyed = !m_cardKeys.empty();
    // The product estimates the contacts moved by erasing block by block: 500 blocks in a list of
    // 1000 count as 500000. A single block is erased directly, however long the list.
    if (blocks > 1 && blocks * m_contacts.size() > kBlockwiseRemovalBudget) {
        beginResetModel();
        // Starts at the first removed row, so out stays below in and no contact is moved onto
        // itself. Removing 1 and 3 of five contacts moves 2 to 1 and 4 to 2, and leaves out at 3.
        size_t out = static_cast<size_t>(rows.front()), k = 0;
        for (size_t in = out; in < m_contacts.size(); ++in) {
            if (k < rows.size() && static_cast<size_t>(rows[k]) == in) {
                if (keyed)
                    letGoCardKey(m_cardKeys[in]);
                ++k;
                continue;
            }
            if (keyed)
                m_cardKeys[out] = m_cardKeys[in];
            m_contacts[out++] = std::move(m_contacts[in]);
        }
        m_contacts.resize(out);
        if (keyed) {
            m_cardKeys.resize(out);
            dropCardKeysIfNone();
        }
        endResetModel();
        // The reset loses the current index, so the focus is set anew, less the removed rows below
        // it: with 1 and 3 gone, focus 4 becomes 2.
        int newFocus =
            focusRemoved || focus < 0
                ? -1
                : focus - static_cast<int>(std::lower_bound(rows.begin(), rows.end(), focus) -
                                           rows.begin());
        m_selection->setCurrentIndex(newFocus >= 0 ? index(newFocus, 0) : QModelIndex(),
                                     QItemSelectionModel::NoUpdate);
        setSelectedRanges(std::move(keep));  // ends the quiet phase with one change event
        return;
    }
    // Remove block by block from the bottom, so earlier indexes stay valid.
    size_t end = rows.size();
    while (end > 0) {
        // Finds the start of the last run of adjacent rows. For 1, 2 and 5, row 5 goes first, then
        // 1 and 2 together.
        size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        int first = rows[begin], last = rows[end - 1];
        beginRemoveRows({}, first, last);
        m_contacts.erase(m_contacts.begin() + first, m_contacts.begin() + last + 1);
        if (keyed) {
            for (int r = first; r <= last; ++r)
                letGoCardKey(m_cardKeys[static_cast<size_t>(r)]);
            m_cardKeys.erase(m_cardKeys.begin() + first, m_cardKeys.begin() + last + 1);
        }
        endRemoveRows();
        end = begin;
    }
    dropCardKeysIfNone();
    // The selection model hands the current index on to a neighbour; a
    // removed contact takes its focus mark with it instead.
    if (focusRemoved)
        m_selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    setSelectedRanges(std::move(keep));  // ends the quiet phase with one change event
}

void PhonebookList::removeSelected() {
    removeMany(selectedRows());
}

void PhonebookList::clear() {
    if (m_contacts.empty() || refusedWhileLoading())
        return;
    beginResetModel();
    m_contacts.clear();
    m_staged = 0;
    // The blocks go after the contacts, whose texts may lie in them.
    m_textBlocks.clear();
    for (int64_t key : m_cardKeys)
        letGoCardKey(key);
    dropCardKeysIfNone();
    endResetModel();
    // The selection model forgets its selection with the reset, without a word.
    emit changed();
}

void PhonebookList::setContact(int i, const Contact& c) {
    if (i < 0 || i >= count() || refusedWhileLoading())
        return;
    // Only the contact is replaced; the row keeps its card key, selection and focus.
    m_contacts[static_cast<size_t>(i)] = c;
    emitRowChanged(i);
}

void PhonebookList::setCategory(int i, int category) {
    if (i < 0 || i >= count() || refusedWhileLoading())
        return;
    m_contacts[static_cast<size_t>(i)].setCategory(category);
    emitRowChanged(i);
}

void PhonebookList::setCategoryOfSelected(int category) {
    // A copy of the ranges, so that a slot on dataChanged that alters the selection does not
    // disturb the walk.
    const std::vector<RowRange> ranges = selectedRanges();
    if (ranges.empty() || refusedWhileLoading())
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
    return i >= 0 && i < count() && m_selection->contains(i);
}

void PhonebookList::setSelected(int i, bool on) {
    if (i < 0 || i >= count())
        return;
    m_selection->select(index(i, 0),
                        (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                            QItemSelectionModel::Rows);
}

bool PhonebookList::hasFocusMark(int i) const {
    // Without a focus focusIndex() is -1, so a negative i must be ruled out first or it would
    // match.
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

std::vector<int> PhonebookList::selectedRows() const {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(selectedCount()));
    for (const auto& [a, b] : selectedRanges())
        for (int r = a; r <= b; ++r)
            rows.push_back(r);
    return rows;
}

int PhonebookList::firstSelected() const {
    return selectedRanges().empty() ? -1 : selectedRanges().front().first;
}

// Must come last in a quiet phase, because it lifts m_quiet whoever set it. The callers here pass
// ascending runs that do not overlap.
void PhonebookList::setSelectedRanges(std::vector<RowRange> ranges) {
    m_quiet = true;
    m_selection->setRuns(std::move(ranges));
    m_quiet = false;
    emit changed();
}

void PhonebookList::selectAll() {
    if (count() > 0)
        setSelectedRanges({{0, count() - 1}});
}

// Collects the gaps between the runs. Of 10 rows with 2 to 3 and 7 to 9 selected, 0 to 1 and 4 to
// 6 result; n runs leave at most n + 1 gaps.
void PhonebookList::invertSelection() {
    std::vector<RowRange> inverted;
    inverted.reserve(selectedRanges().size() + 1);
    int next = 0;
    for (const auto& [a, b] : selectedRanges()) {
        if (a > next)
            inverted.emplace_back(next, a - 1);
        next = b + 1;
    }
    if (next < count())
        inverted.emplace_back(next, count() - 1);
    setSelectedRanges(std::move(inverted));
}

void PhonebookList::clearSelection() {
    setSelectedRanges({});
}

// newOrder[k] is the old index of the contact that goes to row k, and must name each old index
// exactly once. newIndexOf is the inverse: the order 2, 0, 1 gives 1, 2, 0.
void PhonebookList::reorder(const std::vector<int>& newOrder) {
    if (newOrder.size() != static_cast<size_t>(count()) || refusedWhileLoading())
        return;
    std::vector<int> newIndexOf(newOrder.size());
    for (size_t k = 0; k < newOrder.size(); ++k)
        newIndexOf[static_cast<size_t>(newOrder[k])] = static_cast<int>(k);
    // The selection is taken aside and put back by the new indexes (the
    // selection model's runs do not follow the rows).
    m_quiet = true;
    std::vector<int> selected = selectedRows();
    const int focus = focusIndex();
    m_selection->setRuns({});
    m_selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);

    // Must come before any contact moves, so that views can store their places as persistent
    // indexes; those are mapped to the new rows before layoutChanged.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Contact> sorted;
    sorted.reserve(m_contacts.size());
    for (int old : newOrder)
        sorted.push_back(std::move(m_contacts[static_cast<size_t>(old)]));
    m_contacts = std::move(sorted);
    if (!m_cardKeys.empty()) {
        std::vector<int64_t> keys;
        keys.reserve(m_cardKeys.capacity());
        for (int old : newOrder)
            keys.push_back(m_cardKeys[static_cast<size_t>(old)]);
        m_cardKeys = std::move(keys);
    }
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
    // Neighbours may have been scattered and the mapped rows are in no order, so they are sorted
    // before adjacent ones are joined into runs.
    std::sort(selected.begin(), selected.end());
    std::vector<RowRange> ranges;
    for (int r : selected) {
        if (!ranges.empty() && ranges.back().second + 1 == r)
            ranges.back().second = r;
        else
            ranges.emplace_back(r, r);
    }
    setSelectedRanges(std::move(ranges));  // ends the quiet phase with one change event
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
    // The bound is count(), not the vector's size, so staged contacts cannot be seen through the
    // model.
    if (!idx.isValid() || idx.row() >= count() || idx.column() >= kColumnCount)
        return {};
    const Contact& c = m_contacts[static_cast<size_t>(idx.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // The column number is used directly as the ContactField, so the columns and their
            // titles must keep that enum's order.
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
