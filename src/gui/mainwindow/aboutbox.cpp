// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/aboutbox.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "gui/widgets/imagelists.h"
#include "gui/widgets/windowplacement.h"

namespace about {

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    qDrawShadePanel(&p, rect(), pal, true, 1);
    qDrawShadePanel(&p, rect().adjusted(1, 1, -1, -1), pal, false, 1);
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* e) {
    // The base class handles the event first, so the label's own behaviour is kept before
    // listeners start the slide.
    QLabel::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

QPixmap picture(const QSize& size) {
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0, 64, 128));
    sky.setColorAt(1, QColor(96, 160, 208));
    // A new pixmap has undefined contents; this fill covers all of it before anything else is
    // drawn.
    p.fillRect(pm.rect(), sky);

    // An open phonebook...
    const qreal w = size.width(), h = size.height();
    // Positions are fractions of the size: at 130 by 160 the book starts at (15.6, 64) and
    // measures 98.8 by 67.2.
    QRectF book(w * 0.12, h * 0.40, w * 0.76, h * 0.42);
    p.setPen(QPen(QColor(40, 24, 8), 1.5));
    p.setBrush(QColor(128, 32, 24));
    p.drawRoundedRect(book.adjusted(-4, -4, 4, 6), 4, 4);
    p.setBrush(QColor(250, 246, 232));
    QRectF left(book.left(), book.top(), book.width() / 2, book.height());
    QRectF right(book.center().x(), book.top(), book.width() / 2, book.height());
    p.drawRect(left);
    p.drawRect(right);
    p.setPen(QPen(QColor(150, 150, 170), 1));
    // Six ruled lines cut each page into seven equal bands, 9.6 pixels apart when the book is 67.2
    // high.
    for (int i = 1; i < 7; ++i) {
        qreal y = book.top() + i * book.height() / 7;
        p.drawLine(QPointF(left.left() + 6, y), QPointF(left.right() - 6, y));
        p.drawLine(QPointF(right.left() + 6, y), QPointF(right.right() - 6, y));
    }

    // ...and a handset above it.
    QPainterPath handset;
    const QPointF c(w * 0.5, h * 0.22);
    handset.moveTo(c.x() - w * 0.34, c.y() + h * 0.05);
    handset.cubicTo(c.x() - w * 0.30, c.y() - h * 0.10, c.x() + w * 0.30, c.y() - h * 0.10,
                    c.x() + w * 0.34, c.y() + h * 0.05);
    handset.lineTo(c.x() + w * 0.20, c.y() + h * 0.09);
    handset.cubicTo(c.x() + w * 0.12, c.y() + h * 0.02, c.x() - w * 0.12, c.y() + h * 0.02,
                    c.x() - w * 0.20, c.y() + h * 0.09);
    handset.closeSubpath();
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(24, 24, 24));
    p.drawPath(handset);
    p.setPen(QPen(QColor(240, 240, 240), 2));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9, QFont::Bold));
    p.drawText(QRectF(0, h * 0.86, w, h * 0.12), Qt::AlignCenter, QStringLiteral("Telvario"));
    return pm;
}

}  // namespace about

namespace {
QFont dialogFont(bool bold = false, bool italic = false) {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Returns the label it was given, so creation and styling fit in one assignment. The font must be
// set before adjustSize(), which measures the text with it.
QLabel* textLabel(QLabel* l, const char* name, int x, int y, const QFont& font) {
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(pal);
    l->move(x, y);
    l->adjustSize();
    return l;
}
}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("About..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Equal minimum and maximum sizes stop the user from resizing the box; the slide therefore has
    // to move the fixed height itself.
    setFixedSize(265, 142);

    outerPanel = new about::BevelPanel(this);
    outerPanel->setObjectName(QStringLiteral("Panel1"));
    outerPanel->setGeometry(8, 8, 250, 88);

    programIcon = new QLabel(outerPanel);
    programIcon->setObjectName(QStringLiteral("ProgramIcon"));
    programIcon->setGeometry(8, 8, 32, 32);
    programIcon->setScaledContents(true);
    programIcon->setPixmap(imagelists::applicationIcon().pixmap(32, 32));

    productName = textLabel(new QLabel(QStringLiteral("Telvario"), outerPanel), "ProductName", 48,
                            11, dialogFont(true));
    version = textLabel(new QLabel(QStringLiteral("Version 1.20"), outerPanel), "Version", 48, 25,
                        dialogFont());
    copyright = new about::ClickLabel(tr("Copyright \u00a9 The Telvario authors"), outerPanel);
    textLabel(copyright, "Copyright", 8, 45, dialogFont());
    comments = textLabel(new QLabel(tr("A phonebook that dials."), outerPanel), "Comments", 8, 64,
                         dialogFont(false, true));

    detailsPanel = new about::BevelPanel(this);
    detailsPanel->setObjectName(QStringLiteral("Panel2"));
    // The top at 144 lies two pixels below the shut box's 142. Opened by 188 pixels, the box is
    // 330 high and the panel ends at 321.
    detailsPanel->setGeometry(10, 144, 249, 177);
    picture = new QLabel(detailsPanel);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(8, 8, 130, 160);
    // The size is read after setGeometry(), so the pixmap is drawn at 130 by 160. The qualifier is
    // needed because the member of the same name hides the function.
    picture->setPixmap(about::picture(picture->size()));
    memo = new QPlainTextEdit(detailsPanel);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setGeometry(144, 8, 97, 159);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setReadOnly(true);
    memo->setPlainText(
        tr("Telvario keeps\nyour contacts,\nprints them,\nclips them for\n"
           "mail and fax,\nand dials them\nwith a modem.\n\n"
           "Thank you for\nusing it."));
    // Disabled widgets take no keyboard focus, so Tab cannot reach the memo while it is out of
    // sight.
    for (QWidget* w : std::initializer_list<QWidget*>{detailsPanel, picture, memo})
        w->setEnabled(false);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("OKButton"));
    okButton->setFont(dialogFont());
    okButton->setGeometry(93, 108, 80, 25);
    okButton->setDefault(true);

    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(copyright, &about::ClickLabel::doubleClicked, this,
            &AboutBox::onCopyrightDoubleClicked);

    windowplacement::centreOnScreen(this);
}

// The widgets are children of the dialog or its panels, so Qt deletes them with it.
AboutBox::~AboutBox() = default;

// Stays false during either slide: the panel is enabled after the last opening step and disabled
// before the first closing one.
bool AboutBox::expanded() const {
    return detailsPanel->isEnabled();
}

// Takes a height that includes the window frame. With a 30-pixel frame, 173 gives an inner height
// of 143.
void AboutBox::setOuterHeight(int h) {
    const int frame = frameGeometry().height() - height();
    setFixedHeight(h - frame);
    // Each pixel shows, so that the box is seen to slide.
    repaint();
}

void AboutBox::onCopyrightDoubleClicked() {
    // Read once, so each step counts from the same starting height. With a 30-pixel frame the box
    // goes from 172 to 360, and the next double-click finds it above the limit of 200.
    const int outer = frameGeometry().height();
    if (outer < 200) {
        for (int i = 1; i <= kSlideSteps; ++i)
            setOuterHeight(outer + i);
        // A child disabled explicitly stays so when its parent is enabled, so all three are named
        // here.
        for (QWidget* w : std::initializer_list<QWidget*>{detailsPanel, picture, memo})
            w->setEnabled(true);
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{detailsPanel, picture, memo})
            w->setEnabled(false);
        for (int i = 1; i <= kSlideSteps; ++i)
            setOuterHeight(outer - i);
    }
}
