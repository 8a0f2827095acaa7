// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/fileerror.h"

#include <cerrno>

std::string FileError::textFor(int code) {
    switch (code) {
        case FileNotFound:
            return "File not found";
        case InvalidFilename:
            return "Invalid filename";
        case TooManyOpenFiles:
            return "Too many open files";
        case AccessDenied:
            return "File access denied";
        case ReadBeyondEnd:
            return "Read beyond end of file";
        case DiskFull:
            return "Disk full";
        case InvalidNumericInput:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(code);
    }
}

int FileError::codeForErrno(int errnum) {
    switch (errnum) {
        case ENOENT:
            return FileNotFound;
        case ENAMETOOLONG:
            return InvalidFilename;
        case EMFILE:
        case ENFILE:
            return TooManyOpenFiles;
        case ENOTDIR:
            return InvalidFilename;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return AccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return DiskFull;
        default:
            return errnum;
    }
}

FileError::FileError(int code) : std::runtime_error(textFor(code)), m_code(code) {}

FileError::FileError(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}

FileError FileError::fromErrno(int errnum) {
    int code = codeForErrno(errnum);
    // An errno that maps onto nothing keeps its own number, which may equal
    // a code with a text of its own (EIO is 5, "File access denied"); it is
    // still only an I/O error.
    if (code == errnum && errnum != FileNotFound)
        return FileError(code, "I/O error " + std::to_string(errnum));
    return FileError(code);
}
