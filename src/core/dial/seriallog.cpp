// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dial/seriallog.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/model/fileerror.h"

Q_LOGGING_CATEGORY(lcSerialDebug, "telvario.serial.debug", QtInfoMsg)

namespace {

// The serial log, shared by every instance and written from all three
// threads: one lock keeps each line whole.
struct SerialLog {
    std::mutex mutex;
    std::string name;  // lines are written while this is non-empty
    std::FILE* file = nullptr;
};

SerialLog& serialLog() {
    static SerialLog log;
    return log;
}

}  // namespace

void setSharedLogName(const QString& name) {
    SerialLog& log = serialLog();
    std::lock_guard<std::mutex> g(log.mutex);
    log.name = QFile::encodeName(name).toStdString();
}

void startLog(const QString& fileName) {
    SerialLog& log = serialLog();
    std::lock_guard<std::mutex> g(log.mutex);
    if (log.file)
        std::fclose(log.file);
    // Not inherited by the programs the clip commands start.
    log.file = std::fopen(QFile::encodeName(fileName).constData(), "wbe");
    if (!log.file)
        throw FileError::fromErrno(errno);
}

void endLog() {
    SerialLog& log = serialLog();
    std::lock_guard<std::mutex> g(log.mutex);
    if (log.file)
        std::fclose(log.file);
    log.file = nullptr;
}

void LogLine(std::string_view text) {
    SerialLog& log = serialLog();
    std::lock_guard<std::mutex> g(log.mutex);
    if (log.name.empty() || !log.file)
        return;
    // A line that cannot be written is lost; the port goes on regardless.
    std::string line(text);
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), log.file);
    std::fflush(log.file);
}

void LogSystemError(int code, std::string_view prefix) {
    std::string line(prefix);
    if (const auto text = FormatLastError(code))
        line += "GetLastError returned: \"" + *text + "\"";
    else
        line += "Out of memory";
    if (line.size() > 1023)
        line.resize(1023);
    LogLine(line);
}

std::optional<std::string> FormatLastError(int code) {
    // The untranslated text, whatever the user's locale.
    if (const char* text = ::strerrordesc_np(code))
        return std::string(text);
    return "FormatMessage failed on error " + std::to_string(code) +
           " for the following reason: " + std::to_string(EINVAL);
}
