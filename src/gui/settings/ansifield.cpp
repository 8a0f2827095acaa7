// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/settings/ansifield.h"

#include <QLineEdit>

#include "core/model/ansicodec.h"

AnsiFieldValidator::AnsiFieldValidator(bool upperCase, QObject* parent)
    : QValidator(parent), m_upper(upperCase) {}

QValidator::State AnsiFieldValidator::validate(QString& input, int&) const {
    for (qsizetype i = 0; i < input.size(); ++i) {
        QChar c = input[i];
        if (c.isSurrogate() || !ansi::canEncode(c.unicode()))
            return Invalid;
        if (m_upper) {
            // Only where the upper-case letter is itself a Windows-1252
            // character and keeps the length (never "SS" for the sharp s).
            QChar u = c.toUpper();
            if (u != c && ansi::canEncode(u.unicode()))
                input[i] = u;
        }
    }
    return Acceptable;
}

void makeAnsiField(QLineEdit* edit) {
    edit->setValidator(new AnsiFieldValidator(false, edit));
}

void makePasswordField(QLineEdit* edit) {
    edit->setValidator(new AnsiFieldValidator(true, edit));
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}
