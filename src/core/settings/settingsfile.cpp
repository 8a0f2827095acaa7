// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/settingsfile.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/asciicase.h"
#include "core/model/fileerror.h"
#include "core/settings/password.h"
#include "core/settings/profilefile.h"
#include "core/settings/settings.h"
#include "core/settings/settingstarget.h"

// Moves the user's settings between a profile file and two holders, the Settings record and the
// main window behind SettingsTarget. Loading parses the file once and reads each key with a
// default, so a file that cannot be read still gives a full record. Saving parses the file again,
// changes keys in that copy in memory and writes the copy back in one go. The two directions part
// on an unreadable file: loading carries on with an empty profile, while saving throws before it
// writes. Certificate fingerprints pass through one filter both ways, so what is written reads
// back the same.
SettingsWriteError::SettingsWriteError(const QString& path)
    : std::runtime_error("Unable to write to " + path.toStdString()) {}

namespace {
// 16,777,216. Two values of this size add up to 33,554,432, far inside a 32-bit int, so the right
// and bottom edges of a rectangle can be worked out without overflow.
constexpr int kFarBeyondAnyScreen = 1 << 24;

// Takes the port out of a [Ports] key: "com" in any case, then digits alone. "COM3" gives 3 and
// "com01" gives 1; "COM", "COM0" and "COM1x" give nothing.
std::optional<int> portNumber(const std::string& key) {
    if (key.size() < 4 || !equalIgnoringAsciiCase(std::string_view(key).substr(0, 3), "com"))
        return std::nullopt;
    int n = 0;
    for (size_t i = 3; i < key.size(); ++i) {
        // The bound is tested before the next digit goes in, so n grows to 99,999 at most: for
        // "COM123456" n is 12345 when the sixth digit comes, and the key is refused.
        if (key[i] < '0' || key[i] > '9' || n > 9999)
            return std::nullopt;
        n = n * 10 + (key[i] - '0');
    }
    if (n < 1)
        return std::nullopt;
    return n;
}

// The fingerprints of a [Server] Certificates value: separated by blanks,
// tabs, commas or semicolons, each 64 hexadecimal digits in either case,
// with or without the colons between bytes that certificate viewers show.
// Anything else is dropped, and so is a repeat.
std::vector<std::string> fingerprints(std::string_view value) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < value.size()) {
        const size_t end = value.find_first_of(" \t,;", i);
        const std::string_view token =
            value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        // Two separators in a row give an empty token on the next round, which `ok` drops.
        i = end == std::string_view::npos ? value.size() : end + 1;
        std::string hex;
        bool ok = !token.empty();
        for (char c : token) {
            if (c == ':')
                continue;
            // Folded before the comparison below, so the same fingerprint in capitals counts as a
            // repeat.
            if (c >= 'A' && c <= 'F')
                c = static_cast<char>(c - 'A' + 'a');
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
                ok = false;
                break;
            }
            hex += c;
        }
        // The length is taken without the colons: 95 characters in the form with colons leave 64.
        // Of two equal fingerprints the first keeps its place, and the place stands for the age.
        if (ok && hex.size() == 64 && std::find(out.begin(), out.end(), hex) == out.end())
            out.push_back(std::move(hex));
    }
    return out;
}

// The [Server] Certificates value of `accepted`: its well-formed
// fingerprints, the newest kMaxAcceptedCertificates of them, one blank
// between two.
std::string certificatesValue(const std::vector<std::string>& accepted) {
    std::string all;
    for (const std::string& print : accepted)
        all += print + ' ';
    // Run through the reader's own filter, so a malformed or repeated entry of the record does not
    // reach the file.
    const std::vector<std::string> valid = fingerprints(all);
    // The oldest stand first and are cut from the front: 17 valid fingerprints give `first` = 2,
    // which drops the two oldest.
    const size_t first =
        valid.size() > kMaxAcceptedCertificates ? valid.size() - kMaxAcceptedCertificates : 0;
    std::string value;
    for (size_t i = first; i < valid.size(); ++i) {
        if (!value.empty())
            value += ' ';
        value += valid[i];
    }
    return value;
}

// The number comes from a file that can be edited by hand, so it is mapped instead of cast.
// SaveSettings writes the enum's own number, so the cases here must stay in step with
// SyncConflict.
SyncConflict conflictChoice(int value) {
    switch (value) {
        case 1:
            return SyncConflict::ComputerWins;
        case 2:
            return SyncConflict::KeepBoth;
        default:
            // Anything unknown keeps the server's value, as a new account does.
            return SyncConflict::ServerWins;
    }
}
}  // namespace

void LoadSettings(Settings& s, SettingsTarget& w, const QString& path) {
    // Declared outside the try block: when load() throws, the assignment does not take place and
    // `f` is still the empty profile that the reads below can use.
    ProfileFile f;
    try {
        f = ProfileFile::load(path);
    } catch (const FileError&) {
        // An unreadable file reads like a missing one: every key its default.
    }

    // 0 stands for no saved placement. The window then keeps its own bounds, view style and bars,
    // and the other [Window] keys are not looked at.
    const int status = f.readInteger("Window", "Status", 0);
    if (status != 0) {
        // The present bounds serve as defaults, so a file that holds Width alone changes the width
        // and leaves the other three as they are.
        const QRect b = w.windowBounds();
        // The window keeps itself on the screen; this only keeps the sums of
        // a rectangle within an int for values far beyond any screen.
        auto within = [](int v) {
            return std::clamp(v, -kFarBeyondAnyScreen, kFarBeyondAnyScreen);
        };
        const int top = within(f.readInteger("Window", "Top", b.y()));
        const int left = within(f.readInteger("Window", "Left", b.x()));
        const int width = within(f.readInteger("Window", "Width", b.width()));
        const int height = within(f.readInteger("Window", "Height", b.height()));
        w.setWindowBounds(QRect(left, top, width, height));
        // Any other status, 1 included, leaves the window in the state it is in.
        if (status == 2 || status == 3)
            w.setWindowStatus(status);
        const int arrangement = f.readInteger("Window", "Arrangement", 0);
        if (arrangement >= 0 && arrangement <= 3)
            w.setViewStyle(arrangement);
        w.setAutoArrangeChecked(f.readInteger("Window", "AutoArrange", 0) != 0);
        w.setToolbarChecked(f.readInteger("Window", "Toolbar", 0) != 0);
        w.setStatusBarChecked(f.readInteger("Window", "Statusbar", 0) != 0);
        w.setQuickFindBarChecked(f.readInteger("Window", "Quickfindbar", 0) != 0);
    }

    s.PasswordEnabled = f.readInteger("Password", "Enabled", 0) != 0;
    s.PasswordOnRestore = f.readInteger("Password", "Minimize", 0) != 0;
    s.PasswordCode = f.readString("Password", "Code", "");

    s.DialEnabled = f.readInteger("Modem", "Enabled", 0) != 0;
    s.ModemPort = f.readInteger("Modem", "COM", 0);
    s.SpeakerVolume = f.readInteger("Modem", "Speaker", 0);
    s.DialPrefix = f.readString("Modem", "Prefix", "");
    s.OutsideLine = f.readString("Modem", "Out", "");
    // Compared with 1, unlike the flags tested against 0: a missing key means true here, but a
    // value such as 2 means false. PrintBold and PrintItalic follow the same rule.
    s.ToneDialing = f.readInteger("Modem", "Dial", 1) == 1;
    s.DialWithTelephoneProgram = f.readInteger("Modem", "Telephone", 0) != 0;

    s.MailTemplate = f.readString("Formatting", "Mail", "");
    s.FaxTemplate = f.readString("Formatting", "Fax", "");
    s.GivenNameFirst = f.readInteger("Formatting", "Name", 0) != 0;

    s.MailProgram = f.readString("Run", "Mail", "");
    s.FaxProgram = f.readString("Run", "Fax", "");

    s.PrintFontName = f.readString("Print", "Name", "Courier New");
    s.PrintFontSize = f.readInteger("Print", "Size", 8);
    s.PrintBold = f.readInteger("Print", "Bold", 1) == 1;
    s.PrintItalic = f.readInteger("Print", "Ital", 1) == 1;

    s.ServerAddress = f.readString("Server", "Address", "");
    s.ServerUser = f.readString("Server", "User", "");
    s.ServerAddressBook = f.readString("Server", "AddressBook", "");
    s.ServerConflict = conflictChoice(f.readInteger("Server", "Conflict", 0));
    s.SyncAtStartAndExit = f.readInteger("Server", "SyncAtStartAndExit", 0) != 0;
    s.AcceptedCertificates = fingerprints(f.readString("Server", "Certificates", ""));

    // The loop lets the first entry of a port win, so entries left from an earlier load would
    // otherwise beat those of the file.
    s.PortDevices.clear();
    for (const std::string& key : f.keys("Ports")) {
        auto n = portNumber(key);
        if (!n || s.PortDevices.count(*n))
            continue;
        std::string device = f.readString("Ports", key, "");
        // An empty device does not claim the port: after "COM1=" a later "COM01=/dev/ttyS4" still
        // counts for port 1.
        if (!device.empty())
            s.PortDevices[*n] = device;
    }
}

void SaveSettings(const Settings& s, const SettingsTarget& w, const QString& path) {
    ProfileFile f;
    try {
        // Read afresh, so that lines written by hand since the start survive.
        f = ProfileFile::load(path);
    } catch (const FileError&) {
        // Writing over a file that cannot be read would lose what it holds.
        throw SettingsWriteError(path);
    }

    const int status = w.windowStatus();
    // A minimized or maximized window leaves the four keys as they stand in the file, so the last
    // normal placement is not lost.
    if (status == 1) {
        const QRect b = w.windowBounds();
        f.writeInteger("Window", "Top", b.y());
        f.writeInteger("Window", "Left", b.x());
        f.writeInteger("Window", "Width", b.width());
        f.writeInteger("Window", "Height", b.height());
    }
    f.writeInteger("Window", "Arrangement", w.viewStyle());
    // The bool arrives as 0 or 1, which suits both ways LoadSettings tests a flag.
    f.writeInteger("Window", "AutoArrange", w.autoArrangeChecked());
    f.writeInteger("Window", "Toolbar", w.toolbarChecked());
    f.writeInteger("Window", "Statusbar", w.statusBarChecked());
    f.writeInteger("Window", "Quickfindbar", w.quickFindBarChecked());
    f.writeInteger("Window", "Status", status);

    f.writeInteger("Password", "Enabled", s.PasswordEnabled);
    f.writeInteger("Password", "Minimize", s.PasswordOnRestore);
    // A plain password from an older file never goes back in the clear.
    f.writeString("Password", "Code",
                  s.PasswordCode.empty() || IsHashedPassword(s.PasswordCode)
                      ? s.PasswordCode
                      : HashPassword(s.PasswordCode));

    f.writeInteger("Modem", "Enabled", s.DialEnabled);
    f.writeInteger("Modem", "COM", s.ModemPort);
    f.writeInteger("Modem", "Speaker", s.SpeakerVolume);
    f.writeString("Modem", "Prefix", s.DialPrefix);
    f.writeString("Modem", "Out", s.OutsideLine);
    f.writeInteger("Modem", "Dial", s.ToneDialing);
    f.writeInteger("Modem", "Telephone", s.DialWithTelephoneProgram);

    f.writeString("Formatting", "Mail", s.MailTemplate);
    f.writeString("Formatting", "Fax", s.FaxTemplate);
    f.writeInteger("Formatting", "Name", s.GivenNameFirst);

    f.writeString("Run", "Mail", s.MailProgram);
    f.writeString("Run", "Fax", s.FaxProgram);

    f.writeString("Print", "Name", s.PrintFontName);
    f.writeInteger("Print", "Size", s.PrintFontSize);
    f.writeInteger("Print", "Bold", s.PrintBold);
    f.writeInteger("Print", "Ital", s.PrintItalic);

    f.writeString("Server", "Address", s.ServerAddress);
    f.writeString("Server", "User", s.ServerUser);
    f.writeString("Server", "AddressBook", s.ServerAddressBook);
    f.writeInteger("Server", "Conflict", static_cast<int>(s.ServerConflict));
    f.writeInteger("Server", "SyncAtStartAndExit", s.SyncAtStartAndExit);
    f.writeString("Server", "Certificates", certificatesValue(s.AcceptedCertificates));

    try {
        f.save(path);
    } catch (const FileError&) {
        throw SettingsWriteError(path);
    }
}
