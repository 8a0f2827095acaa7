// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/rowselection.h"

#include <algorithm>
#include <optional>

namespace {

using Runs = RowSelectionModel::Runs;
using RowRange = RowSelectionModel::RowRange;
using Flags = QItemSelectionModel::SelectionFlags;

// Both arguments sorted and merged; so is the result.
Runs united(const Runs& a, const Runs& b) {
    Runs out;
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

// Calls piece(first, last) for each run of the rows of `a` that are not in
// `b`, in order; both sorted and merged.
template <typename Piece>
void forEachRunWithout(const Runs& a, const Runs& b, Piece piece) {
    size_t j = 0;
    for (RowRange r : a) {
        while (j < b.size() && b[j].second < r.first)
            ++j;
        for (size_t k = j; k < b.size() && b[k].first <= r.second; ++k) {
            if (b[k].first > r.first)
                piece(r.first, b[k].first - 1);
            r.first = std::max(r.first, b[k].second + 1);
        }
        if (r.first <= r.second)
            piece(r.first, r.second);
    }
}

Runs without(const Runs& a, const Runs& b) {
    Runs out;
    out.reserve(a.size() + b.size());
    forEachRunWithout(a, b, [&](int first, int last) { out.emplace_back(first, last); });
    return out;
}

// The first and last row of `a` that is not in `b`, or none.
std::optional<RowRange> spanWithout(const Runs& a, const Runs& b) {
    std::optional<RowRange> span;
    forEachRunWithout(a, b, [&](int first, int last) {
        if (!span)
            span = RowRange{first, last};
        span->second = last;
    });
    return span;
}

// What Qt's selection merge gives for `part` merged into `base` by `command`:
// Deselect takes it away, Toggle flips it, Select adds it.
Runs merged(const Runs& base, const Runs& part, Flags command) {
    if (part.empty())
        return base;
    if (command & QItemSelectionModel::Deselect)
        return without(base, part);
    if (command & QItemSelectionModel::Toggle)
        return united(without(base, part), without(part, base));
    if (command & QItemSelectionModel::Select)
        return united(base, part);
    return base;
}

// Sorts and merges runs, cut to rows 0 to rowCount - 1.
Runs normalized(Runs runs, int rowCount) {
    for (auto& r : runs)
        r = {std::max(r.first, 0), std::min(r.second, rowCount - 1)};
    std::erase_if(runs, [](const RowRange& r) { return r.first > r.second; });
    if (!std::is_sorted(runs.begin(), runs.end()))
        std::sort(runs.begin(), runs.end());
    size_t out = 0;
    for (size_t in = 0; in < runs.size(); ++in) {
        if (out > 0 && runs[in].first <= runs[out - 1].second + 1)
            runs[out - 1].second = std::max(runs[out - 1].second, runs[in].second);
        else
            runs[out++] = runs[in];
    }
    runs.resize(out);
    return runs;
}

}  // namespace

RowSelectionModel::RowSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent) {}

int RowSelectionModel::rowCount() const {
    return model() != nullptr ? model()->rowCount() : 0;
}

bool RowSelectionModel::contains(int row) const {
    const Runs& r = runs();
    auto after = std::upper_bound(r.begin(), r.end(), row,
                                  [](int x, const RowRange& run) { return x < run.first; });
    return after != r.begin() && std::prev(after)->second >= row;
}

void RowSelectionModel::setRuns(Runs runs) {
    // As a clear followed by a select: the runs are the part a Shift+click
    // would replace.
    changeTo({}, normalized(std::move(runs), rowCount()), Select);
}

void RowSelectionModel::rowInserted(int row) {
    // As Qt does: what is being extended is settled first.
    Runs runs = this->runs();
    auto at =
        std::lower_bound(runs.begin(), runs.end(), RowRange{row, row},
                         [](const RowRange& a, const RowRange& b) { return a.second < b.first; });
    if (at != runs.end() && at->first < row) {
        const int end = at->second;
        at->second = row - 1;
        at = runs.insert(at + 1, {row, end});
    }
    for (; at != runs.end(); ++at) {
        ++at->first;
        ++at->second;
    }
    // Not a change of which contacts are selected: no signal.
    m_committed = std::move(runs);
    m_current.clear();
    m_effective.clear();
    m_currentCommand = NoUpdate;
    m_currentIsEffective = false;
}

void RowSelectionModel::select(const QModelIndex& index, SelectionFlags command) {
    select(QItemSelection(index, index), command);
}

void RowSelectionModel::select(const QItemSelection& selection, SelectionFlags command) {
    if (command == NoUpdate || model() == nullptr)
        return;
    // The rows whose first column the command covers: a row is selected as
    // its first column is.
    const int rows = rowCount();
    Runs part;
    part.reserve(static_cast<size_t>(selection.size()));
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != model())
            continue;
        const bool firstColumn = range.left() <= 0 && range.right() >= 0;
        if ((command & Columns) && firstColumn)
            part.emplace_back(0, rows - 1);
        else if ((command & Rows) || firstColumn)
            part.emplace_back(range.top(), range.bottom());
    }
    part = normalized(std::move(part), rows);

    Runs committed = m_committed;
    Runs current = m_current;
    SelectionFlags currentCommand = m_currentCommand;
    if (command & Clear) {
        committed.clear();
        current.clear();
    }
    // Without Current the part being extended is settled, and a new one starts.
    if (!(command & Current)) {
        committed = merged(committed, current, currentCommand);
        current.clear();
    }
    if (command & (Toggle | Select | Deselect)) {
        current = std::move(part);
        currentCommand = command;
    }
    changeTo(std::move(committed), std::move(current), currentCommand);
}

void RowSelectionModel::clear() {
    changeTo({}, {}, NoUpdate);
    QItemSelectionModel::clear();
}

void RowSelectionModel::reset() {
    // The model's rows are gone, and so is what was selected of them.
    const QSignalBlocker quiet(this);
    m_committed.clear();
    m_current.clear();
    m_effective.clear();
    m_currentIsEffective = false;
    m_count = 0;
    m_shownToQt = false;
    QItemSelectionModel::reset();
}

void RowSelectionModel::changeTo(Runs committed, Runs current, SelectionFlags currentCommand) {
    hideFromQt();
    Runs before = std::move(m_current.empty()      ? m_committed
                            : m_currentIsEffective ? m_current
                                                   : m_effective);
    m_committed = std::move(committed);
    m_current = std::move(current);
    m_currentCommand = m_current.empty() ? NoUpdate : currentCommand;
    m_currentIsEffective = m_committed.empty() && (m_currentCommand & Select) &&
                           !(m_currentCommand & (Deselect | Toggle));
    m_effective = m_current.empty() || m_currentIsEffective
                      ? Runs{}
                      : merged(m_committed, m_current, m_currentCommand);
    const Runs& after = runs();
    const std::optional<RowRange> selected = spanWithout(after, before);
    const std::optional<RowRange> deselected = spanWithout(before, after);
    if (!selected && !deselected)
        return;
    m_count = 0;
    for (const auto& [a, b] : after)
        m_count += b - a + 1;

    if (m_keepsQtSelection) {
        writeToQt();  // Qt's own signal tells the views
    } else {
        // The views repaint what lies between the first and the last
        // contact that changed, as far as it is on screen.
        const int lastColumn = model()->columnCount() - 1;
        auto selectionOf = [&](std::optional<RowRange> rows) {
            QItemSelection s;
            if (rows)
                s.append(QItemSelectionRange(model()->index(rows->first, 0),
                                             model()->index(rows->second, lastColumn)));
            return s;
        };
        emit selectionChanged(selectionOf(selected), selectionOf(deselected));
    }
    emit runsChanged();
}

void RowSelectionModel::writeToQt() {
    const int lastColumn = model()->columnCount() - 1;
    QItemSelection all;
    all.reserve(static_cast<qsizetype>(runs().size()));
    for (const auto& [top, bottom] : runs())
        all.append(QItemSelectionRange(model()->index(top, 0), model()->index(bottom, lastColumn)));
    // Clearing first keeps Qt's comparison of the old and new selection linear.
    QItemSelectionModel::select(QItemSelection(), Clear);
    if (!all.isEmpty())
        QItemSelectionModel::select(all, Select);
}

void RowSelectionModel::setKeepsQtSelection(bool on) {
    if (m_keepsQtSelection == on)
        return;
    m_keepsQtSelection = on;
    m_shownToQt = false;
    if (on)
        writeToQt();
    else
        QItemSelectionModel::select(QItemSelection(), Clear);
}

void RowSelectionModel::showToQt(const QModelIndex& index) {
    if (m_keepsQtSelection || model() == nullptr)
        return;
    hideFromQt();
    if (!index.isValid() || !contains(index.row()))
        return;
    QItemSelectionModel::select(
        QItemSelection(model()->index(index.row(), 0),
                       model()->index(index.row(), model()->columnCount() - 1)),
        Select);
    m_shownToQt = true;
}

void RowSelectionModel::hideFromQt() {
    if (!m_shownToQt)
        return;
    m_shownToQt = false;
    QItemSelectionModel::select(QItemSelection(), Clear);
}
