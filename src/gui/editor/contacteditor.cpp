// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/editor/contacteditor.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "core/model/ansicodec.h"
#include "core/model/phonebooklist.h"
#include "gui/widgets/windowplacement.h"

namespace editor {

// Never refuses input: text that cannot be encoded is rewritten in place and then accepted.
// latinForm may change the length, so the cursor is set to the length of the converted first part.
// If one of three characters before the cursor becomes two, pos goes from 3 to 4.
QValidator::State AnsiValidator::validate(QString& input, int& pos) const {
    if (ansi::canEncode(input))
        return Acceptable;
    // The parts before and after the cursor separately, so that the cursor
    // stays behind what was typed or pasted.
    const QString before = ansi::latinForm(QStringView(input).left(pos));
    input = before + ansi::latinForm(QStringView(input).mid(pos));
    pos = static_cast<int>(before.size());
    return Acceptable;
}

// Shared by the open list and the closed box so that both look the same. It leaves the painter's
// pen changed, so a caller that goes on using the painter must save and restore it.
void drawCategoryEntry(QPainter& painter, const QRect& rect, const QPixmap& picture,
                       const QString& text, const QBrush& background, const QColor& textColor) {
    painter.fillRect(rect, background);
    int x = rect.left() + 2;
    if (!picture.isNull()) {
        painter.drawPixmap(rect.left() + 2, rect.top(), picture);
        // A 16 pixel picture puts the text at 16 + 8 = 24 pixels from the left edge; without a
        // picture it starts at 2.
        x = rect.left() + picture.width() + 8;
    }
    painter.setPen(textColor);
    // QRect::right() is left + width - 1, hence the + 1. For an entry 100 wide at 0 with a
    // picture, the text gets 99 - 24 + 1 = 76 pixels.
    QRect textRect(x, rect.top(), rect.right() - x + 1, rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

namespace {

constexpr int kEntryHeight = 16;

// Reads the pixmap that ContactEditor stored as the item's user data. An item without one yields a
// null pixmap, which drawCategoryEntry handles.
QPixmap pictureOf(const QComboBox* box, int row) {
    return box->itemData(row).value<QPixmap>();
}

// Paints the rows of the opened list; the closed box is painted by CategoryComboBox::paintEvent.
class CategoryDelegate : public QStyledItemDelegate {
public:
    explicit CategoryDelegate(QComboBox* box) : QStyledItemDelegate(box), m_box(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        painter->save();
        drawCategoryEntry(*painter, option.rect, pictureOf(m_box, index.row()),
                          index.data(Qt::DisplayRole).toString(),
                          selected ? pal.highlight() : pal.base(),
                          selected ? pal.highlightedText().color() : pal.text().color());
        painter->restore();
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Copies only the common part of the item option, such as rectangle, state and
            // palette. The background colour belongs to the focus option and is set separately.
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = selected ? pal.highlight().color() : pal.base().color();
            m_box->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_box);
        }
    }

    // The base width covers the text; 24 is added for the picture and its gaps, so a base width of
    // 50 gives 74 by 16.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width() + 24, kEntryHeight};
    }

private:
    QComboBox* m_box;
};

// The picture with its olive pixels made transparent, so that whatever
// background the entry has shows through them.
QPixmap withOliveTransparent(const QPixmap& source) {
    if (source.isNull())
        return {};
    // The loop below reads each row as 32-bit QRgb values and writes alpha, so the image must be
    // in this format whatever the source had.
    QImage img = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        // The mask drops alpha from the comparison, so half-transparent olive is cleared too. The
        // match is exact: 128, 128, 1 stays as it is.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) != 0 && (line[x] & 0x00FFFFFF) == (qRgb(128, 128, 0) & 0x00FFFFFF))
                line[x] = qRgba(0, 0, 0, 0);
    }
    return QPixmap::fromImage(img);
}

}  // namespace

CategoryComboBox::CategoryComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new CategoryDelegate(this));
}

// A combo box does not use its item delegate for the closed box, so the chosen entry is drawn here
// by hand.
void CategoryComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // With text and icon blanked, the style has only the frame and arrow to draw, and the entry
    // does not appear twice.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    // No entry is chosen when open() met a category out of range; the box then stays blank.
    if (currentIndex() < 0)
        return;
    QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // Centres the 16 pixel entry in the field: a field 20 high leaves 2 pixels above and 2 below.
    QRect entry(field.left(), field.top() + (field.height() - kEntryHeight) / 2, field.width(),
                kEntryHeight);
    const bool focused = hasFocus();
    drawCategoryEntry(painter, entry, pictureOf(this, currentIndex()), currentText(),
                      focused ? palette().highlight() : palette().base(),
                      focused ? palette().highlightedText().color() : palette().text().color());
    if (focused) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = entry;
        focus.backgroundColor = palette().highlight().color();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace editor

namespace {

struct FieldLayout {
    const char* editName;
    const char* labelName;
    const char* label;
    QRect geometry;
    ContactField field;
};

// In tab order; the category list sits between Address and Phone.
constexpr int kCategoryTab = 3;
// The position in this table is also the index into m_edits, so fillFrom and onOk rely on the same
// order. Name must stay first, because m_edits[0] decides whether OK is enabled.
const FieldLayout kFields[6] = {
    {"Edit1", "Label1", "Name", {8, 24, 200, 21}, ContactField::Name},
    {"Edit2", "Label2", "Company", {212, 24, 200, 21}, ContactField::Company},
    {"Edit3", "Label3", "Address", {8, 72, 276, 21}, ContactField::Address},
    {"Edit4", "Label5", "Phone", {8, 120, 96, 21}, ContactField::Phone},
    {"Edit5", "Label6", "Fax", {108, 120, 96, 21}, ContactField::Fax},
    {"Edit6", "Label7", "E-Mail", {208, 120, 205, 21}, ContactField::EMail},
};

// Puts the label 16 pixels above its control, so a control at y = 24 gets its label at 8. The
// parent's font must be set beforehand, as adjustSize measures the text with it.
QLabel* labelAbove(QWidget* parent, const char* name, const char* text, const QRect& control) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(control.left(), control.top() - 16);
    label->adjustSize();
    return label;
}

// An imported text may be longer than the field's limit. It is shown whole
// and not cut; the user can shorten it but never type beyond the limit.
void limitField(QLineEdit* edit, int limit) {
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString& t) {
        // Lets the maximum shrink with the text but not grow again. With a limit of 30 and an
        // imported text of 40, cutting it to 35 sets the maximum to 35, and cutting it to 28 sets
        // it to 30, after which this does nothing.
        if (edit->maxLength() > limit && t.size() < edit->maxLength())
            edit->setMaxLength(std::max<int>(limit, static_cast<int>(t.size())));
    });
}

void setFieldText(QLineEdit* edit, ContactField field, std::string_view bytes) {
    const QString text = ansi::decode(bytes);
    // Must come before setText, which would otherwise cut a long text. It also takes back a larger
    // maximum left by the contact shown before.
    edit->setMaxLength(std::max<int>(fieldCapacity(field), static_cast<int>(text.size())));
    edit->setText(text);
}

}  // namespace

ContactEditor::ContactEditor(const QList<QPixmap>& small, PhonebookList& list, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_list(list) {
    setObjectName(QStringLiteral("EditForm"));
    setModal(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    // A size in pixels, so that the text keeps fitting the fixed pixel layout.
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(420, 188);

    QWidget* previous = nullptr;
    // Links each widget to the one before it, so the order of the calls below is the tab order.
    auto chain = [this, &previous](QWidget* w) {
        if (previous != nullptr)
            setTabOrder(previous, w);
        previous = w;
    };
    for (int i = 0; i < 6; ++i) {
        if (i == kCategoryTab) {
            const QRect geometry(288, 72, 124, 22);
            QLabel* categoryLabel = labelAbove(this, "Label4", "Category", geometry);
            // small.value(c) gives a null pixmap when the list is too short, and that entry then
            // shows only its text.
            m_category = new editor::CategoryComboBox(this);
            categoryLabel->setBuddy(m_category);
            m_category->setObjectName(QStringLiteral("ComboBox1"));
            m_category->setGeometry(geometry);
            // The pictures ride along as item data, not as icons, so that no
            // style draws them a second time.
            for (int c = 0; c < kCategoryCount; ++c)
                m_category->addItem(QString::fromLatin1(categoryName(c)),
                                    editor::withOliveTransparent(small.value(c)));
            chain(m_category);
        }
        const FieldLayout& layout = kFields[i];
        QLabel* label = labelAbove(this, layout.labelName, layout.label, layout.geometry);
        auto* edit = new QLineEdit(this);
        // The label names the field for a screen reader.
        label->setBuddy(edit);
        edit->setObjectName(QString::fromLatin1(layout.editName));
        edit->setGeometry(layout.geometry);
        edit->setMaxLength(fieldCapacity(layout.field));
        edit->setValidator(new editor::AnsiValidator(edit));
        limitField(edit, fieldCapacity(layout.field));
        m_edits[static_cast<size_t>(i)] = edit;
        chain(edit);
    }
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("Button1"));
    m_ok->setGeometry(252, 152, 75, 25);
    m_ok->setDefault(true);
    chain(m_ok);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Button2"));
    m_cancel->setGeometry(336, 152, 75, 25);
    chain(m_cancel);

    connect(m_edits[0], &QLineEdit::textChanged, this, &ContactEditor::onNameChanged);
    connect(m_ok, &QPushButton::clicked, this, &ContactEditor::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ContactEditor::EditNewContact() {
    open(Mode::New);
}

void ContactEditor::EditContact() {
    open(Mode::Edit);
}

void ContactEditor::EditMultipleContacts() {
    open(Mode::Multiple);
}

// The one dialog serves all three modes, so each opening sets the title, texts, category and
// enabled state anew. The call returns once the dialog is closed; onOk has stored the result by
// then.
void ContactEditor::open(Mode mode) {
    m_mode = mode;
    m_editedIndex = -1;
    switch (mode) {
        case Mode::New:
            setWindowTitle(QStringLiteral("New Contact"));
            fillFrom(Contact());
            m_category->setCurrentIndex(0);
            setTextFieldsEnabled(true);
            break;
        case Mode::Edit:
        case Mode::Multiple: {
            m_editedIndex = m_list.firstSelected();
            const Contact* c = m_list.contactAt(m_editedIndex);
            // With nothing selected there is nothing to edit, and the dialog is not shown at all.
            if (c == nullptr)
                return;
            setWindowTitle(mode == Mode::Edit ? QStringLiteral("Edit Contact")
                                              : QStringLiteral("Edit Multiple Contacts"));
            fillFrom(*c);
            // A damaged file's category beyond the six shows no entry.
            m_category->setCurrentIndex(c->category() < kCategoryCount ? c->category() : -1);
            // For several contacts the texts of the first selected one are visible but locked,
            // since only the category will be applied.
            setTextFieldsEnabled(mode == Mode::Edit);
            break;
        }
    }
    // Called directly because textChanged is not sent when the text stays the same. The first new
    // contact sets an empty name over an empty one, and OK would stay enabled.
    onNameChanged();
    if (mode == Mode::Multiple) {
        m_category->setFocus();
    } else {
        m_edits[0]->setFocus();
        m_edits[0]->selectAll();
    }
    windowplacement::centreOnScreen(this);
    exec();
}

void ContactEditor::fillFrom(const Contact& c) {
    for (size_t i = 0; i < m_edits.size(); ++i)
        setFieldText(m_edits[i], kFields[i].field, c.text(kFields[i].field));
}

void ContactEditor::setTextFieldsEnabled(bool on) {
    for (QLineEdit* e : m_edits)
        e->setEnabled(on);
}

// Any text counts as a name, as nothing is trimmed.
void ContactEditor::onNameChanged() {
    m_ok->setEnabled(!m_edits[0]->text().isEmpty());
}

void ContactEditor::onOk() {
    const int category = m_category->currentIndex();
    auto field = [this](int i) { return ansi::encode(m_edits[static_cast<size_t>(i)]->text()); };
    // Starts from a blank Contact and fills in the six texts; the category is left to each mode
    // below.
    auto build = [&] {
        Contact c;
        for (size_t i = 0; i < m_edits.size(); ++i)
            c.setText(kFields[i].field, field(static_cast<int>(i)));
        return c;
    };
    switch (m_mode) {
        case Mode::New: {
            Contact c = build();
            // With no entry chosen the index is -1, which becomes category 0.
            c.setCategory(std::max(category, 0));
            m_list.append(std::move(c));
            break;
        }
        case Mode::Edit: {
            const Contact* old = m_list.contactAt(m_editedIndex);
            // If the contact is no longer there nothing is written, but the signal is still sent
            // and the dialog still closes.
            if (old == nullptr)
                break;
            Contact c = build();
            // With no entry chosen (a damaged category) the old value stays.
            c.setCategory(category >= 0 ? category : old->category());
            m_list.setContact(m_editedIndex, c);
            break;
        }
        case Mode::Multiple:
            // With no entry chosen the selected contacts keep their own categories.
            if (category >= 0)
                m_list.setCategoryOfSelected(category);
            break;
    }
    // Sent after the list is updated, so a directly connected slot sees the new data, and it runs
    // before accept() closes the dialog.
    emit phonebookModified();
    accept();
}
