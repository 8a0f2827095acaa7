// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/helpviewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/model/fileerror.h"
#include "gui/widgets/imagelists.h"
#include "gui/widgets/windowplacement.h"

namespace {

// The size the help window opens in where the screen has room for it.
constexpr QSize kPreferredSize(620, 540);

// The guide shows the program's own pictures: "qrc:/category/<n>.png" is the
// small icon of category n, "qrc:/category/large/<n>.png" the large one, and
// any other "qrc:" address a picture compiled into the program (toolbar
// pictures, application icon).
class HelpBrowser : public QTextBrowser {
public:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String("qrc")) {
            static const QRegularExpression category(
                QStringLiteral("^/category/(large/)?([0-5])\\.png$"));
            const QRegularExpressionMatch m = category.match(name.path());
            if (m.hasMatch()) {
                const QList<QPixmap> images =
                    m.capturedLength(1) ? imagelists::largeImages() : imagelists::smallImages();
                const int index = m.captured(2).toInt();
                return index < images.size() ? QVariant(images[index]) : QVariant();
            }
            if (name.path().startsWith(QLatin1String("/toolbar/")))
                return imagelists::toolbarPicture(name.path().mid(9).chopped(4)).pixmap(16, 16);
            if (name.path().startsWith(QLatin1String("/appicon")))
                return imagelists::applicationIcon().pixmap(32, 32);
        }
        return QTextBrowser::loadResource(type, name);
    }
};

}  // namespace

HelpViewer::HelpViewer(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(tr("Telvario Help"));
    setWindowIcon(imagelists::applicationIcon());
    resize(kPreferredSize);

    contentsButton = new QPushButton(tr("&Contents"));
    contentsButton->setObjectName(QStringLiteral("Button1"));
    backButton = new QPushButton(tr("&Back"));
    backButton->setObjectName(QStringLiteral("Button2"));
    backButton->setEnabled(false);
    forwardButton = new QPushButton(tr("&Forward"));
    forwardButton->setObjectName(QStringLiteral("Button3"));
    forwardButton->setEnabled(false);

    TextBrowser1 = new HelpBrowser;
    TextBrowser1->setObjectName(QStringLiteral("TextBrowser1"));
    // Links lead only within the guide; nothing is started from help text.
    TextBrowser1->setOpenExternalLinks(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contentsButton);
    buttons->addWidget(backButton);
    buttons->addWidget(forwardButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(buttons);
    layout->addWidget(TextBrowser1, 1);

    connect(contentsButton, &QPushButton::clicked, this, &HelpViewer::goToContents);
    connect(backButton, &QPushButton::clicked, TextBrowser1, &QTextBrowser::backward);
    connect(forwardButton, &QPushButton::clicked, TextBrowser1, &QTextBrowser::forward);
    connect(TextBrowser1, &QTextBrowser::backwardAvailable, backButton, &QPushButton::setEnabled);
    connect(TextBrowser1, &QTextBrowser::forwardAvailable, forwardButton, &QPushButton::setEnabled);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

HelpViewer* HelpViewer::showContents(QWidget* owner, const QString& helpFile) {
    auto* viewer =
        owner ? owner->findChild<HelpViewer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!viewer)
        viewer = new HelpViewer(owner);
    viewer->load(helpFile);
    // A window already shown stays where the user has put it.
    if (!viewer->isVisible())
        viewer->placeOnScreenOf(owner);
    viewer->setWindowState(viewer->windowState() & ~Qt::WindowMinimized);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

void HelpViewer::placeOnScreenOf(const QWidget* owner) {
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QSize room = area.size().shrunkBy(windowplacement::expectedFrame(this));
    resize(kPreferredSize.boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room)));
    const QPoint centre = owner != nullptr ? owner->frameGeometry().center() : area.center();
    windowplacement::centreAt(this, centre, screen);
}

bool HelpViewer::load(const QString& helpFile) {
    m_helpFile = helpFile;
    const QFileInfo info(helpFile);
    if (!info.exists()) {
        showUnavailable(FileError(FileError::FileNotFound).message());
        return false;
    }
    QFile file(helpFile);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        showUnavailable(FileError(FileError::AccessDenied).message());
        return false;
    }
    file.close();
    // The file is read as HTML whatever its extension says. Loading through
    // the source (and not as a text) gives links within the guide a history.
    // Setting the source that is already shown only moves within it; the
    // reload then reads the file afresh, since it may have changed.
    TextBrowser1->setSource(QUrl::fromLocalFile(info.absoluteFilePath()),
                            QTextDocument::HtmlResource);
    TextBrowser1->reload();
    TextBrowser1->clearHistory();
    goToContents();
    return true;
}

void HelpViewer::goToContents() {
    TextBrowser1->moveCursor(QTextCursor::Start);
    TextBrowser1->verticalScrollBar()->setValue(0);
}

void HelpViewer::showUnavailable(const QString& reason) {
    TextBrowser1->setHtml(
        tr("<h2>Help is not available</h2>"
           "<p>The help file could not be opened:</p>"
           "<p><b>%1</b></p>"
           "<p>%2.</p>"
           "<p>Telvario looks for its help file TELVA.HLP in the directory of the program.</p>")
            .arg(QDir::toNativeSeparators(m_helpFile).toHtmlEscaped(), reason.toHtmlEscaped()));
    TextBrowser1->clearHistory();
}
