// SPDX-License-Identifier: GPL-3.0-or-later
// Edit fields that hold settings text: they refuse characters Windows-1252
// cannot hold (the record keeps those bytes), and password fields also show
// one "*" per character and turn letters into upper case as they are typed.
#pragma once

#include <QValidator>

class QLineEdit;

class AnsiFieldValidator : public QValidator {
    Q_OBJECT
public:
    AnsiFieldValidator(bool upperCase, QObject* parent);
    State validate(QString& input, int& pos) const override;

private:
    bool m_upper;
};

// Any settings text field.
void makeAnsiField(QLineEdit* edit);
// A password field: masked with "*", upper case.
void makePasswordField(QLineEdit* edit);
