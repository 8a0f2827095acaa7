// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dial/dialstring.h"

#include "core/settings/settings.h"

// Joins modem settings and a phone number into one dial command by plain concatenation, and turns
// a port index into a port name.
std::string buildDialCommand(const Settings& settings, std::string_view phone) {
    std::string s = "ATL";
    s += std::to_string(settings.SpeakerVolume);
    s += settings.DialPrefix;
    s += settings.ToneDialing ? "DT" : "DP";
    s += settings.OutsideLine;
    s += phone;
    s += '\r';
    return s;
}

QString modemPortName(int comIndex) {
    // Widened before the addition: INT_MAX gives COM2147483648 instead of overflowing int.
    return QStringLiteral("COM") + QString::number(static_cast<long long>(comIndex) + 1);
}
