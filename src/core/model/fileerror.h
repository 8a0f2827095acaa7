// SPDX-License-Identifier: GPL-3.0-or-later
// Input/output failures of the program's files, carrying the error code the
// messages are keyed by (the classic DOS/Windows numbering) and the text the
// error box shows.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

class FileError : public std::runtime_error {
public:
    // Codes with a text of their own.
    enum : int {
        FileNotFound = 2,
        InvalidFilename = 3,
        TooManyOpenFiles = 4,
        AccessDenied = 5,
        ReadBeyondEnd = 100,
        DiskFull = 101,
        InvalidNumericInput = 106,
    };

    explicit FileError(int code);
    // A failed system call: errno mapped onto the codes above; any other
    // errno becomes "I/O error <errno>".
    static FileError fromErrno(int errnum);

    int code() const { return m_code; }
    // The message without the final period, e.g. "Disk full".
    QString message() const { return QString::fromLatin1(what()); }

    static std::string textFor(int code);
    static int codeForErrno(int errnum);

private:
    FileError(int code, const std::string& text);
    int m_code;
};
