// SPDX-License-Identifier: GPL-3.0-or-later
// The serial log: one file shared by every SerialPort and written from the
// user-interface thread and both port threads, one whole line at a time.
// Lines are written while a log name is set and a port has the file open.
// Also the serial layer's debug output channel, off unless enabled
// ("telvario.serial.debug=true").
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

Q_DECLARE_LOGGING_CATEGORY(lcSerialDebug)

// The shared log name; empty stops every line.
void setSharedLogName(const QString& name);
// Starts the log file afresh under `fileName`. Throws FileError.
void startLog(const QString& fileName);
void endLog();

// One line, ended by CR LF; silent while no log name is set.
void LogLine(std::string_view text);
// One line with the system's text for an errno value after `prefix`.
void LogSystemError(int code, std::string_view prefix);
// The system's English text for an errno value.
std::optional<std::string> FormatLastError(int code);
