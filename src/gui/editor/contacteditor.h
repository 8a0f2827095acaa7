// SPDX-License-Identifier: GPL-3.0-or-later
// The contact editor: one fixed-size modal dialog, made once at start-up, in
// which a new contact is typed, one selected contact is changed, or several
// selected contacts get one category. It writes its result into the
// phonebook list itself when OK is pressed and reports that the phonebook
// changed; Cancel, Esc and the close box change nothing.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QValidator>
#include <array>

#include "core/model/contact.h"

class QLabel;
class QLineEdit;
class QPushButton;
class PhonebookList;

namespace editor {

// Puts every character that Windows-1252 cannot hold, as it is typed or
// pasted, in its nearest Latin form, so that what the field shows is what
// the phonebook's bytes will hold.
class AnsiValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Draws one category entry: the background, the 16 by 16 picture 2 pixels
// in with its olive pixels showing the background, the text 24 pixels in.
void drawCategoryEntry(QPainter& painter, const QRect& rect, const QPixmap& picture,
                       const QString& text, const QBrush& background, const QColor& textColor);

// The category drop-down, drawn by the dialog both in its list and in its
// closed box, with fixed 16 pixel entries.
class CategoryComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CategoryComboBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace editor

class ContactEditor : public QDialog {
    Q_OBJECT
public:
    // `small` holds the 16 by 16 category pictures in category order, olive
    // (128, 128, 0) standing for "transparent"; the dialog keeps copies. An
    // entry without a picture shows its text only.
    ContactEditor(const QList<QPixmap>& small, PhonebookList& list, QWidget* parent = nullptr);

    // The three entry points; each shows the dialog modally and returns when
    // it is closed. The two edit modes need at least one selected contact.
    void EditNewContact();
    void EditContact();
    void EditMultipleContacts();

signals:
    // After every OK, also when nothing was changed.
    void phonebookModified();

private:
    enum class Mode { New, Edit, Multiple };

    void open(Mode mode);
    void fillFrom(const Contact& c);
    void setTextFieldsEnabled(bool on);
    void onNameChanged();
    void onOk();

    PhonebookList& m_list;
    Mode m_mode = Mode::New;
    int m_editedIndex = -1;
    // Edit1 Name, Edit2 Company, Edit3 Address, Edit4 Phone, Edit5 Fax, Edit6 EMail.
    std::array<QLineEdit*, 6> m_edits{};
    editor::CategoryComboBox* m_category = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
