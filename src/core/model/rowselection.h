// SPDX-License-Identifier: GPL-3.0-or-later
// The selection of the phonebook list, kept as sorted, merged runs of
// selected rows: a row is selected or not as a whole (the views ask for the
// first column), and half a million scattered contacts are half a million
// pairs of numbers.
//
// It is the selection model the views are given, and takes their commands
// (clicks, Ctrl and Shift, drags, keys, Select All) exactly as Qt's own
// selection model would, including the part a Shift+click or a drag is still
// extending. What it does not do is store the selection in the base class:
// Qt's storage holds two persistent model indexes per range, which for a
// scattered selection of a million contacts costs far more than the change
// itself. So the base class's queries (isSelected(), selectedRows(),
// hasSelection(), clearSelection()) see an empty selection, with two
// exceptions:
// - showToQt() puts one row's true state there for the moment a view reads
//   it (a mouse press or release asks whether the pressed item is selected);
// - while setKeepsQtSelection(true) is on (a screen reader, which walks the
//   cells through the base class, is listening) every change is written there
//   too.
// Everything else asks runs(), contains() and selectedCount(), and the views
// paint the selection from there.
#pragma once

#include <QItemSelectionModel>
#include <utility>
#include <vector>

class RowSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    // A run of rows, first to last inclusive.
    using RowRange = std::pair<int, int>;
    using Runs = std::vector<RowRange>;

    explicit RowSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    // Sorted, merged, none empty.
    const Runs& runs() const {
        return m_current.empty() ? m_committed : m_currentIsEffective ? m_current : m_effective;
    }
    int selectedCount() const { return m_count; }
    bool contains(int row) const;

    // Replaces the selection as a clear and a select would (a Shift+click
    // then replaces it again). The runs need not be sorted or merged; parts
    // outside the model's rows are dropped.
    void setRuns(Runs runs);
    // The model got one new, unselected row at `row`: later rows move down.
    void rowInserted(int row);

    // The views' commands.
    void select(const QModelIndex& index, SelectionFlags command) override;
    void select(const QItemSelection& selection, SelectionFlags command) override;
    void clear() override;
    void reset() override;

    // Makes the base class answer isSelected() truly for `index`'s row, until
    // hideFromQt() or the next change.
    void showToQt(const QModelIndex& index);
    void hideFromQt();

    void setKeepsQtSelection(bool on);

signals:
    // After every change of the runs, once.
    void runsChanged();

private:
    int rowCount() const;
    void changeTo(Runs committed, Runs current, SelectionFlags currentCommand);
    void writeToQt();

    // What Qt calls the selection's committed ranges and its current
    // selection with the command that merges it in; the effective selection
    // is the two merged, kept apart only while a current part exists.
    Runs m_committed;
    Runs m_current;
    SelectionFlags m_currentCommand = NoUpdate;
    Runs m_effective;
    bool m_currentIsEffective = false;  // nothing committed, the current part selected
    int m_count = 0;
    bool m_keepsQtSelection = false;
    bool m_shownToQt = false;
};
