// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the settings file at start-up and writing it at exit: the Settings
// record, plus the main window's placement, view style and bar choices,
// which go straight to and from the window.
#pragma once

#include <QString>
#include <cstddef>
#include <stdexcept>

struct Settings;
class SettingsTarget;

// The most certificate fingerprints [Server] Certificates keeps: the newest,
// as many as fit whole in the longest value a read returns (65 characters
// each with its blank).
constexpr size_t kMaxAcceptedCertificates = 15;

// The settings file could not be written; the message names the file.
class SettingsWriteError : public std::runtime_error {
public:
    explicit SettingsWriteError(const QString& path);
};

// Fills `s` from the file at `path` and applies the window keys to `w`.
// Never fails: a missing or unreadable file gives the defaults.
void LoadSettings(Settings& s, SettingsTarget& w, const QString& path);

// Writes every key of `s` and of `w` into the file at `path`, keeping all
// other lines of the file. The file is replaced as a whole or not at all;
// throws SettingsWriteError.
void SaveSettings(const Settings& s, const SettingsTarget& w, const QString& path);
