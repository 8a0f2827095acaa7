// SPDX-License-Identifier: GPL-3.0-or-later
// A phonebook in memory with its kept cards, as a copy of the program holds
// it, with the load and the save as the program runs them.
#pragma once

#include <QString>
#include <memory>

#include "core/cards/cardbook.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

struct KeptBook {
    explicit KeptBook(const QString& phonebookFile) : file(phonebookFile) {
        cards.setPhonebookFile(phonebookFile);
    }
    QString file;
    PhonebookList list;
    CardBook cards;
};

// The two steps of the store around the phonebook file, as a save runs them.
inline void saveKeptBook(KeptBook& b) {
    NullStatusReporter quiet;
    b.cards.writeBeforeSave(b.list);
    SavePhonebook(b.list, b.file, quiet);
    b.cards.writeAfterSave(b.list);
}

// The phonebook file loaded and its cards bound, as at the start.
template <typename Book = KeptBook>
std::unique_ptr<Book> loadKeptBook(const QString& file) {
    NullStatusReporter quiet;
    auto b = std::make_unique<Book>(file);
    LoadPhonebook(b->list, file, quiet);
    b->cards.bind(b->list, file);
    return b;
}
