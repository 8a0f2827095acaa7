// SPDX-License-Identifier: GPL-3.0-or-later
// The phonebook in memory: the ordered contacts, shown by every view through
// this table model, with the selection flags and the focus mark held by one
// selection model (its current index is the focus mark). Everything that asks
// for "the selected count" or "the first selected contact" asks here, never a
// particular view.
//
// The selection model keeps the selected rows as sorted, merged runs with
// their total (rowselection.h), changed by the list's own commands and by the
// views' clicks and keys alike. So the count, the first selected contact and
// the selected runs cost nothing to ask for, also when half a million
// scattered contacts are selected.
//
// Beside each contact the list keeps its card key: the id of its entry in
// the card store (cardstore.h), 0 for none. The keys lie in one array as
// long as the contact array, parallel to it, so that a sort, a removal or an
// insertion moves them in the same single pass as the contacts (a sparse map
// from position to key would have to renumber every later position at each
// insertion and removal, and be sorted again after a sort). The array exists
// only while some contact has a key: a phonebook without cards pays nothing
// for it.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/model/contact.h"
#include "core/model/rowselection.h"
#include "core/model/textblock.h"

class PhonebookList : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column order of the Details view: the caption, then sub-items 0 to 4.
    enum Column { NameColumn, CompanyColumn, PhoneColumn, FaxColumn, EMailColumn, AddressColumn };
    static constexpr int kColumnCount = 6;
    // Data role that gives a contact's category as an int.
    static constexpr int CategoryRole = Qt::UserRole + 1;

    // A run of contact indexes, first to last inclusive.
    using RowRange = RowSelectionModel::RowRange;

    explicit PhonebookList(QObject* parent = nullptr);
    ~PhonebookList() override;

    // --- the operations the rest of the program uses ---
    int count() const { return static_cast<int>(m_contacts.size() - m_staged); }
    // Null when i is not between 0 and count() - 1.
    const Contact* contactAt(int i) const;
    // A contact added gets the card key given, none by default: a duplicate
    // is a new contact and never shares its source's entry.
    int append(Contact c, int64_t cardKey = 0);
    int insertAt(int i, Contact c, int64_t cardKey = 0);
    // `cardKeys` empty: the batch has none; otherwise one key per contact.
    void appendMany(std::vector<Contact>&& batch, std::span<const int64_t> cardKeys = {});
    // Keeps a block of texts (ContactTextBlock) that contacts of this list
    // point into, until the list is emptied.
    void keepTexts(ContactTextBlock::Memory block);
    // Makes room for n more contacts at once (a load knows how many come).
    void reserveMore(int n);
    // A load puts each contact it reads straight behind the list's end,
    // where nothing sees it yet, and shows all waiting ones as one insertion
    // whenever events are to run and at its end. While a Loading scope
    // lives, nothing but stage() changes the list's contents: the load lets
    // events run while it still fills the text blocks the list keeps, and a
    // clear or a removal then would free them under it. Every other mutator
    // refuses: an assertion in a debug build, nothing done in a release
    // build (append and insertAt then give -1). Selection and focus may
    // change.
    class Loading {
    public:
        explicit Loading(PhonebookList& list) : m_list(list) { ++m_list.m_loading; }
        // Shows what is still staged.
        ~Loading();
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;

    private:
        PhonebookList& m_list;
    };
    bool loading() const { return m_loading > 0; }
    void stage(Contact&& c, int64_t cardKey = 0) {
        Q_ASSERT(loading());
        m_contacts.push_back(std::move(c));
        ++m_staged;
        if (cardKey != 0 || !m_cardKeys.empty())
            stageCardKey(cardKey);
    }
    void showStaged();
    void remove(int i);
    // Removes every contact whose index is in `rows` (any order, duplicates allowed).
    void removeMany(std::vector<int> rows);
    void removeSelected();
    void clear();
    // Changes the fields of contact i (texts first, category last). Its card
    // key stays: an edit is the same contact.
    void setContact(int i, const Contact& c);
    void setCategory(int i, int category);
    // Gives every selected contact this category, with one change event.
    void setCategoryOfSelected(int category);

    bool isSelected(int i) const;
    void setSelected(int i, bool on);
    bool hasFocusMark(int i) const;
    void setFocusMark(int i, bool on);
    int focusIndex() const;     // -1 when no contact has it
    int firstSelected() const;  // -1 when nothing is selected
    int selectedCount() const { return m_selection->selectedCount(); }
    // Sorted, merged, none empty.
    const std::vector<RowRange>& selectedRanges() const { return m_selection->runs(); }
    std::vector<int> selectedRows() const;
    void setSelectedRanges(std::vector<RowRange> ranges);
    void selectAll();
    void invertSelection();
    void clearSelection();

    // Puts the contacts into a new order: newOrder[k] is the old index of the
    // contact that goes to index k. Selection and focus travel with their contacts.
    void reorder(const std::vector<int>& newOrder);

    // The id of contact i's entry in the card store; 0 when it has none or
    // when i is not between 0 and count() - 1. The store never reuses an id,
    // so a key names one entry for good; the list does not check that no two
    // contacts are given the same.
    int64_t cardKey(int i) const;
    // Gives contact i the key (0: none); a key it had before counts as let
    // go (takeRemovedCardKeys). Raises no change event: the key is not shown.
    void setCardKey(int i, int64_t key);
    // True when some contact has a key.
    bool hasCardKeys() const { return m_keyedCount > 0; }
    // The keys the list let go since the last call, each once, in no
    // particular order: those of removed and cleared contacts and those
    // replaced by setCardKey. Their entries belong to no contact any more.
    std::vector<int64_t> takeRemovedCardKeys() { return std::exchange(m_removedCardKeys, {}); }
    // Bytes the keys take (none while no contact has one).
    size_t cardKeyBytes() const { return m_cardKeys.capacity() * sizeof(int64_t); }

    RowSelectionModel* selectionModel() const { return m_selection; }
    const std::vector<Contact>& contacts() const { return m_contacts; }

    // The views' pictures come from the user interface: given a category it
    // returns the decoration (an icon) or an empty value.
    void setDecorator(std::function<QVariant(int category)> decorator);

    // --- QAbstractTableModel ---
    // The views ask for the index of every row as they lay out a million
    // contacts: answered without the base class's virtual round trips.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (parent.isValid() || row < 0 || row >= count() || column < 0 || column >= kColumnCount)
            return {};
        return createIndex(row, column);
    }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // After every change of a contact's fields, of a selection flag or of the
    // focus mark. Carries nothing: handlers read the counts afresh.
    void changed();

private:
    void emitRowChanged(int row);
    // True, after an assertion in a debug build, while a load runs.
    bool refusedWhileLoading() const;
    void stageCardKey(int64_t key);
    // Makes the key array, a 0 for every contact, when there is none yet.
    void makeCardKeys();
    // Counts a key of a contact that goes as let go.
    void letGoCardKey(int64_t key) {
        if (key != 0) {
            m_removedCardKeys.push_back(key);
            --m_keyedCount;
        }
    }
    // Frees the key array once no contact has a key.
    void dropCardKeysIfNone();

    // Declared before the contacts, so that it outlives them.
    std::vector<ContactTextBlock::Memory> m_textBlocks;
    std::vector<Contact> m_contacts;
    RowSelectionModel* m_selection;
    std::function<QVariant(int)> m_decorator;
    // Empty while no contact has a key; otherwise as long as m_contacts
    // (staged contacts included), key k belonging to contact k.
    std::vector<int64_t> m_cardKeys;
    size_t m_keyedCount = 0;  // keys that are not 0
    std::vector<int64_t> m_removedCardKeys;
    // Removals of more scattered blocks than this many contact moves allow
    // are done in one pass under a model reset.
    static constexpr size_t kBlockwiseRemovalBudget = 4'000'000;
    bool m_quiet = false;  // bulk operations raise one change event at their end
    size_t m_staged = 0;   // contacts behind the end that no one sees yet
    int m_loading = 0;     // Loading scopes alive
};
