// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the user's settings, owned by the main window: read at
// start-up, changed only by the options dialog's OK, written at exit. Texts
// are Windows-1252 bytes as the settings file holds them.
#pragma once

#include <map>
#include <string>
#include <vector>

// Which side a synchronization keeps when this computer and the server both
// changed the same field of a contact since the last one.
enum class SyncConflict {
    ServerWins = 0,    // the server's value replaces this computer's
    ComputerWins = 1,  // this computer's value goes to the server
    KeepBoth = 2,      // the server's version comes in as a contact of its own
};

struct Settings {
    bool PasswordEnabled = false;    // [Password] Enabled
    bool PasswordOnRestore = false;  // [Password] Minimize
    std::string PasswordCode;        // [Password] Code, hashed or plain as read

    bool DialEnabled = false;  // [Modem] Enabled
    int ModemPort = 0;         // [Modem] COM: 0..3 are COM1..COM4
    int SpeakerVolume = 0;     // [Modem] Speaker: 0 Off .. 3 High
    std::string DialPrefix;    // [Modem] Prefix
    std::string OutsideLine;   // [Modem] Out
    bool ToneDialing = true;   // [Modem] Dial
    // [Modem] Telephone: Dial hands the number to the desktop's telephone
    // program as a tel: link instead of sending it to the modem.
    bool DialWithTelephoneProgram = false;
    // [Ports] COMn = device path: read at start-up, never written. Without an
    // entry, COMn is /dev/ttyS<n-1>.
    std::map<int, std::string> PortDevices;

    std::string MailTemplate;     // [Formatting] Mail
    std::string FaxTemplate;      // [Formatting] Fax
    bool GivenNameFirst = false;  // [Formatting] Name

    std::string MailProgram;  // [Run] Mail
    std::string FaxProgram;   // [Run] Fax

    std::string PrintFontName = "Courier New";  // [Print] Name
    int PrintFontSize = 8;                      // [Print] Size
    bool PrintBold = true;                      // [Print] Bold
    bool PrintItalic = true;                    // [Print] Ital

    // The CardDAV account. No address: no server, and nothing synchronizes.
    // The password is never kept here (see gui/settings/serverpassword.h).
    std::string ServerAddress;      // [Server] Address
    std::string ServerUser;         // [Server] User
    std::string ServerAddressBook;  // [Server] AddressBook: the chosen address book's URL
    SyncConflict ServerConflict = SyncConflict::ServerWins;  // [Server] Conflict
    bool SyncAtStartAndExit = false;                         // [Server] SyncAtStartAndExit
    // [Server] Certificates: the SHA-256 fingerprints of the certificates the
    // user accepted although they did not verify, each 64 lower-case
    // hexadecimal digits (QSslCertificate::digest(QCryptographicHash::Sha256)
    // in hex), the most recently accepted last.
    std::vector<std::string> AcceptedCertificates;
};
