// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files as bytes, for tests that write a file for the program to read
// or check what the program wrote: no text conversion, no line-end changes.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <string_view>

// Every byte of the file; "<none>" when it cannot be read, so that a missing
// file and an empty one read differently in a failed comparison.
inline std::string fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
}

// Every byte of the file; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes or replaces the file with exactly `bytes`.
inline void writeFile(const QString& path, std::string_view bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}
inline void writeFile(const QString& path, const char* bytes) {
    writeFile(path, std::string_view(bytes));
}
inline void writeFile(const QString& path, const QByteArray& bytes) {
    writeFile(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}
