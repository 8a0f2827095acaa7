// SPDX-License-Identifier: GPL-3.0-or-later
// The program's help window: shows the help file TELVA.HLP, an HTML user
// guide kept beside the program, in a browser with Contents, Back and
// Forward. Help Topics opens it at the contents; a missing or unreadable
// file is explained in the window itself.
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QTextBrowser;

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* owner = nullptr);

    // The help window of `owner`, made on first use and kept with it: loads
    // the help file afresh, goes to its contents and brings the window up.
    static HelpViewer* showContents(QWidget* owner, const QString& helpFile);

    // Reads the help file and shows it from its beginning. Returns false when
    // the file could not be read; the window then says so.
    bool load(const QString& helpFile);
    const QString& helpFile() const { return m_helpFile; }

    QTextBrowser* TextBrowser1 = nullptr;
    QPushButton* contentsButton = nullptr;  // Contents
    QPushButton* backButton = nullptr;      // Back
    QPushButton* forwardButton = nullptr;   // Forward

private:
    // A size and place on the screen the owner is on, inside the screen's
    // available area (off its panels), centred on the owner where that fits.
    void placeOnScreenOf(const QWidget* owner);
    void goToContents();
    void showUnavailable(const QString& reason);

    QString m_helpFile;
};
