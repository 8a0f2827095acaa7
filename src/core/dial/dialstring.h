// SPDX-License-Identifier: GPL-3.0-or-later
// The modem command strings of a call and the name of the port it goes out
// on, built from the [Modem] settings. The phone number goes out exactly as
// stored: the modem, not the program, decides what its characters mean.
#pragma once

#include <QString>
#include <string>
#include <string_view>

struct Settings;

// "ATL" + speaker + prefix + "DT"/"DP" + outside line + phone + CR.
std::string buildDialCommand(const Settings& settings, std::string_view phone);
inline constexpr std::string_view kHangUpCommand = "ATH\r";
// "COM" followed by the zero-based [Modem] COM index + 1.
QString modemPortName(int comIndex);
// Speed of every call.
inline constexpr int kDialBaudRate = 19200;
