// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the settings file through a real file in a temporary
// configuration directory: defaults, the read rules of each key, the window
// keys, the order of a new file, the password never in the clear, and what
// happens when the file cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/settings/password.h"
#include "core/settings/profilefile.h"
#include "core/settings/settings.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingstarget.h"

namespace {

// The window as the settings see it: a plain record of what was applied.
struct FakeWindow : SettingsTarget {
    // These bounds occur in none of the files the tests write, so finding them after a load means
    // that they were not touched.
    QRect bounds{349, 239, 444, 353};
    int status = 1;
    int style = 0;
    // The bars start visible although their missing keys read as hidden. A load that applied
    // defaults when it should do nothing would therefore show.
    bool autoArrange = false, toolbar = true, statusBar = true, quickFind = true;
    // Counts the calls, because setting the style it already has would leave no other trace.
    int styleSets = 0;

    QRect windowBounds() const override { return bounds; }
    void setWindowBounds(const QRect& r) override { bounds = r; }
    int windowStatus() const override { return status; }
    void setWindowStatus(int s) override { status = s; }
    int viewStyle() const override { return style; }
    void setViewStyle(int s) override {
        style = s;
        ++styleSets;
    }
    bool autoArrangeChecked() const override { return autoArrange; }
    void setAutoArrangeChecked(bool on) override { autoArrange = on; }
    bool toolbarChecked() const override { return toolbar; }
    void setToolbarChecked(bool on) override { toolbar = on; }
    bool statusBarChecked() const override { return statusBar; }
    void setStatusBarChecked(bool on) override { statusBar = on; }
    bool quickFindBarChecked() const override { return quickFind; }
    void setQuickFindBarChecked(bool on) override { quickFind = on; }
};

class SettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialized from dir, so it must come after it. The folder "telvario" does not exist at
    // first; writeFile() or a save makes it.
    QString path = dir.path() + "/telvario/TELVA.INI";

    // May be called repeatedly in one test: the stream truncates the file, so only the last text
    // remains. It is closed before the function returns, and a following load sees all of it.
    void writeFile(const std::string& text) {
        ProfileFile().save(path);  // makes the directory
        std::ofstream(path.toStdString(), std::ios::binary) << text;
    }
    // Binary, so that CR LF and LF stay distinguishable in the comparisons. A file that cannot be
    // opened gives an empty text.
    std::string readFile() const {
        std::ifstream in(path.toStdString(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// Loading must overwrite every field with its default and not only the ones it finds, so the
// settings start with values that differ.
TEST_F(SettingsFileTest, NoFileGivesDefaultsAndLeavesTheWindowAlone) {
    Settings s;
    s.PasswordEnabled = true;  // must be overwritten by the default
    s.ToneDialing = false;
    s.PrintFontName = "x";
    // An entry of an earlier load must vanish too; the map is rebuilt and not merely added to.
    s.PortDevices[1] = "/dev/null";
    FakeWindow w;
    LoadSettings(s, w, path);
    Settings d;
    EXPECT_FALSE(s.PasswordEnabled);
    EXPECT_FALSE(s.PasswordOnRestore);
    EXPECT_EQ(s.PasswordCode, "");
    EXPECT_FALSE(s.DialEnabled);
    EXPECT_EQ(s.ModemPort, 0);
    EXPECT_EQ(s.SpeakerVolume, 0);
    EXPECT_TRUE(s.ToneDialing);
    EXPECT_FALSE(s.DialWithTelephoneProgram) << "dials through the modem";
    EXPECT_EQ(s.PrintFontName, "Courier New");
    EXPECT_EQ(s.PrintFontSize, 8);
    EXPECT_TRUE(s.PrintBold);
    EXPECT_TRUE(s.PrintItalic);
    EXPECT_TRUE(s.PortDevices.empty());
    EXPECT_EQ(w.bounds, QRect(349, 239, 444, 353));
    // Without a file there is no Status key either, and that key decides whether the window is set
    // at all.
    EXPECT_EQ(w.styleSets, 0);
    EXPECT_TRUE(w.toolbar && w.statusBar && w.quickFind);
}

TEST_F(SettingsFileTest, ReadRulesOfYesNoKeys) {
    // Most yes/no keys take any non-zero number as yes; Dial, Bold and Ital
    // only exactly 1.
    writeFile(
        "[Password]\nEnabled=5\nMinimize=-1\n[Modem]\nEnabled=$10\nDial=2\nTelephone=3\n"
        "[Formatting]\nName=0x1\n[Print]\nBold=2\nItal=1\nSize=40\nName=Mono\n");
    Settings s;
    FakeWindow w;
    LoadSettings(s, w, path);
    EXPECT_TRUE(s.PasswordEnabled);
    EXPECT_TRUE(s.PasswordOnRestore);
    EXPECT_TRUE(s.DialEnabled);
    // Tone dialing is on by default. Dial=2 turns it off, so the number was read and found not to
    // be 1, rather than replaced by the default.
    EXPECT_FALSE(s.ToneDialing);
    EXPECT_TRUE(s.DialWithTelephoneProgram);
    EXPECT_TRUE(s.GivenNameFirst);
    // The same rule against a default of true: Bold=2 means no, while Ital=1 means yes.
    EXPECT_FALSE(s.PrintBold);
    EXPECT_TRUE(s.PrintItalic);
    EXPECT_EQ(s.PrintFontSize, 40) << "the size is not range-checked";
    EXPECT_EQ(s.PrintFontName, "Mono");
}

// Status works as the switch for the whole section: absent, 0 or not a number, and all the other
// window keys are ignored although they are present.
TEST_F(SettingsFileTest, WindowKeysOnlyWithANonZeroStatus) {
    const struct {
        const char* status;  // nullptr: no Status key
        bool applied;
        // Of the non-zero values only 2 and 3 reach the window as they are; 9 and -1 are applied
        // as 1.
        int windowStatus;
    } cases[] = {
        {nullptr, false, 1}, {"0", false, 1}, {"two", false, 1}, {"1", true, 1},
        {"2", true, 2},      {"3", true, 3},  {"9", true, 1},    {"-1", true, 1},
    };
    for (const auto& c : cases) {
        std::string text =
            "[Window]\nTop=10\nLeft=20\nWidth=300\nHeight=200\nArrangement=3\n"
            "AutoArrange=1\nToolbar=0\nStatusbar=1\nQuickfindbar=0\n";
        // Added at the end, which is still inside [Window] because no other section follows.
        if (c.status)
            text += std::string("Status=") + c.status + "\n";
        writeFile(text);
        Settings s;
        FakeWindow w;
        LoadSettings(s, w, path);
        SCOPED_TRACE(c.status ? c.status : "absent");
        EXPECT_EQ(w.status, c.windowStatus);
        if (c.applied) {
            // The file lists Top before Left, while QRect takes x first: Left=20 and Top=10 become
            // (20, 10).
            EXPECT_EQ(w.bounds, QRect(20, 10, 300, 200));
            EXPECT_EQ(w.style, 3);
            EXPECT_TRUE(w.autoArrange);
            EXPECT_FALSE(w.toolbar);
            EXPECT_TRUE(w.statusBar);
            EXPECT_FALSE(w.quickFind);
        } else {
            EXPECT_EQ(w.bounds, QRect(349, 239, 444, 353));
            EXPECT_EQ(w.styleSets, 0);
            EXPECT_TRUE(w.toolbar && w.statusBar && w.quickFind && !w.autoArrange);
        }
    }
}

TEST_F(SettingsFileTest, MissingWindowKeysTakeTheirDefaults) {
    // Status alone: bounds stay, bars all hidden, Large Icons.
    writeFile("[Window]\nStatus=1\nWidth=500\nArrangement=7\n");
    Settings s;
    FakeWindow w;
    // Not the default style, so that both "left alone" here and "set to 0" further down are
    // visible.
    w.style = 2;
    LoadSettings(s, w, path);
    // Only the width comes from the file. Each missing side keeps the window's present value
    // instead of becoming 0.
    EXPECT_EQ(w.bounds, QRect(349, 239, 500, 353));
    EXPECT_EQ(w.style, 2) << "an Arrangement outside 0..3 changes nothing";
    EXPECT_EQ(w.styleSets, 0);
    // The bars were visible before: a missing bar key means hidden once Status is there, unlike a
    // missing bound.
    EXPECT_FALSE(w.toolbar || w.statusBar || w.quickFind || w.autoArrange);

    writeFile("[Window]\nStatus=1\n");
    FakeWindow w2;
    w2.style = 2;
    LoadSettings(s, w2, path);
    // A missing Arrangement is not the same as an invalid one: it reads as 0 and is applied, while
    // 7 was skipped.
    EXPECT_EQ(w2.style, 0) << "Arrangement defaults to Large Icons";
}

TEST_F(SettingsFileTest, NewFileHoldsEveryKeyInOrder) {
    Settings s;
    // An empty code is written as "Code=" and not as the hash of an empty text, so it goes on
    // meaning that there is no password.
    s.PasswordCode = "";
    s.DialPrefix = "9";
    s.MailTemplate = "%n <%e>";
    s.MailProgram = "/usr/bin/mail";
    FakeWindow w;
    w.bounds = QRect(5, 6, 700, 500);
    w.style = 3;
    w.quickFind = false;
    SaveSettings(s, w, path);
    // Compares every byte, so a new key, a changed order or another line end in SaveSettings()
    // needs a change here. Status stands last in its section, and CR LF is used because there was
    // no file to follow.
    EXPECT_EQ(readFile(),
              "[Window]\r\nTop=6\r\nLeft=5\r\nWidth=700\r\nHeight=500\r\nArrangement=3\r\n"
              "AutoArrange=0\r\nToolbar=1\r\nStatusbar=1\r\nQuickfindbar=0\r\nStatus=1\r\n\r\n"
              "[Password]\r\nEnabled=0\r\nMinimize=0\r\nCode=\r\n\r\n"
              "[Modem]\r\nEnabled=0\r\nCOM=0\r\nSpeaker=0\r\nPrefix=9\r\nOut=\r\nDial="
              "1\r\nTelephone=0\r\n\r\n"
              "[Formatting]\r\nMail=%n <%e>\r\nFax=\r\nName=0\r\n\r\n"
              "[Run]\r\nMail=/usr/bin/mail\r\nFax=\r\n\r\n"
              "[Print]\r\nName=Courier New\r\nSize=8\r\nBold=1\r\nItal=1\r\n\r\n"
              "[Server]\r\nAddress=\r\nUser=\r\nAddressBook=\r\nConflict=0\r\n"
              "SyncAtStartAndExit=0\r\nCertificates=\r\n");
}

TEST_F(SettingsFileTest, RoundTripOfEveryField) {
    Settings s;
    s.PasswordEnabled = true;
    s.PasswordOnRestore = true;
    // Already hashed, with a cheap count of 10. The save must pass it on as it is, since hashing
    // it again would make the comparison below fail.
    s.PasswordCode = HashPasswordWithSalt("PW", std::vector<unsigned char>(16, 7), 10);
    s.DialEnabled = true;
    s.ModemPort = -1;
    s.SpeakerVolume = 3;
    s.DialPrefix = "AT&F";
    s.OutsideLine = "0,";
    s.ToneDialing = false;
    s.DialWithTelephoneProgram = true;
    // The byte 0x80 is not valid UTF-8 on its own; it comes back only if the text passes through
    // without conversion.
    s.MailTemplate = "Dear %n,\x80";
    s.FaxTemplate = "%c";
    s.GivenNameFirst = true;
    s.MailProgram = "/opt/mail prog";
    s.FaxProgram = "fax";
    s.PrintFontName = "DejaVu Sans Mono";
    s.PrintFontSize = 12;
    // The opposite of its default, so a key that was not written or not read would be noticed.
    s.PrintBold = false;
    s.PrintItalic = true;
    FakeWindow w;
    // A negative left edge is valid, as with a window partly off the screen, and must not be taken
    // for an error.
    w.bounds = QRect(-10, 20, 640, 480);
    w.style = 1;
    w.autoArrange = true;
    w.toolbar = false;
    SaveSettings(s, w, path);

    // Both objects are new, so whatever matches below came out of the file.
    Settings r;
    FakeWindow back;
    LoadSettings(r, back, path);
    EXPECT_EQ(r.PasswordEnabled, s.PasswordEnabled);
    EXPECT_EQ(r.PasswordOnRestore, s.PasswordOnRestore);
    EXPECT_EQ(r.PasswordCode, s.PasswordCode);
    EXPECT_EQ(r.DialEnabled, s.DialEnabled);
    EXPECT_EQ(r.ModemPort, s.ModemPort);
    EXPECT_EQ(r.SpeakerVolume, s.SpeakerVolume);
    EXPECT_EQ(r.DialPrefix, s.DialPrefix);
    EXPECT_EQ(r.OutsideLine, s.OutsideLine);
    EXPECT_EQ(r.ToneDialing, s.ToneDialing);
    EXPECT_EQ(r.DialWithTelephoneProgram, s.DialWithTelephoneProgram);
    EXPECT_EQ(r.MailTemplate, s.MailTemplate);
    EXPECT_EQ(r.FaxTemplate, s.FaxTemplate);
    EXPECT_EQ(r.GivenNameFirst, s.GivenNameFirst);
    EXPECT_EQ(r.MailProgram, s.MailProgram);
    EXPECT_EQ(r.FaxProgram, s.FaxProgram);
    EXPECT_EQ(r.PrintFontName, s.PrintFontName);
    EXPECT_EQ(r.PrintFontSize, s.PrintFontSize);
    EXPECT_EQ(r.PrintBold, s.PrintBold);
    EXPECT_EQ(r.PrintItalic, s.PrintItalic);
    EXPECT_EQ(back.bounds, w.bounds);
    EXPECT_EQ(back.style, 1);
    EXPECT_TRUE(back.autoArrange);
    EXPECT_FALSE(back.toolbar);
}

// A fingerprint as the sync client makes it: 64 lower-case hex digits.
std::string fingerprint(int n) {
    // Eight digits and the terminator.
    char head[9];
    std::snprintf(head, sizeof head, "%08x", n);
    // 8 + 56 = 64 digits: fingerprint(1) is "00000001" followed by 56 times 'a'. Different numbers
    // give different fingerprints.
    return head + std::string(56, 'a');
}

TEST_F(SettingsFileTest, ServerAccountRoundTripAndDefaults) {
    Settings none;
    // Stale values in all but two of the server fields, so the load has to reset them instead of
    // skipping a missing section.
    none.ServerAddress = "stale";
    none.ServerConflict = SyncConflict::KeepBoth;
    none.SyncAtStartAndExit = true;
    none.AcceptedCertificates = {fingerprint(1)};
    FakeWindow w;
    LoadSettings(none, w, path);  // no file: no server, nothing synchronizes
    EXPECT_EQ(none.ServerAddress, "");
    EXPECT_EQ(none.ServerUser, "");
    EXPECT_EQ(none.ServerAddressBook, "");
    EXPECT_EQ(none.ServerConflict, SyncConflict::ServerWins);
    EXPECT_FALSE(none.SyncAtStartAndExit);
    EXPECT_TRUE(none.AcceptedCertificates.empty());

    for (SyncConflict conflict :
         {SyncConflict::ServerWins, SyncConflict::ComputerWins, SyncConflict::KeepBoth}) {
        // The file of the previous round is still there, so from the second round on the save must
        // replace values and not just add them.
        Settings s;
        s.ServerAddress = "https://dav.example.org/remote.php/dav";
        s.ServerUser = "anna m\xfcller";
        // The percent signs are part of the address and must come back as they are, neither
        // decoded nor escaped again.
        s.ServerAddressBook = "https://dav.example.org/remote.php/dav/addressbooks/anna/k%C3%BC/";
        s.ServerConflict = conflict;
        // On for one of the three choices, so both states of the switch pass through the file.
        s.SyncAtStartAndExit = conflict == SyncConflict::ComputerWins;
        // Deliberately not in ascending order: sorting on the way would be caught. The order
        // matters because the oldest entries are dropped first when there are too many.
        s.AcceptedCertificates = {fingerprint(2), fingerprint(1)};
        SaveSettings(s, w, path);
        Settings r;
        LoadSettings(r, w, path);
        SCOPED_TRACE(static_cast<int>(conflict));
        EXPECT_EQ(r.ServerAddress, s.ServerAddress);
        EXPECT_EQ(r.ServerUser, s.ServerUser);
        EXPECT_EQ(r.ServerAddressBook, s.ServerAddressBook);
        EXPECT_EQ(r.ServerConflict, conflict);
        EXPECT_EQ(r.SyncAtStartAndExit, s.SyncAtStartAndExit);
        EXPECT_EQ(r.AcceptedCertificates, s.AcceptedCertificates) << "in the order accepted";
    }
}

TEST_F(SettingsFileTest, ServerKeysAsWrittenByHand) {
    // The colon is left out and the letters are made lower case on reading, which turns this into
    // the text below it.
    const std::string upper = "AB:" + std::string(62, 'C');  // 64 digits with one colon
    const std::string lower = "ab" + std::string(62, 'c');
    // Conflict counts only as 0, 1 or 2 in any integer form; other numbers, words and an empty
    // value fall back to ServerWins. The switch takes any non-zero number, but "yes" is not a
    // number and so leaves it off.
    const struct {
        const char* lines;
        SyncConflict conflict;
        bool sync;
        const char* address;
    } cases[] = {
        {"Conflict=1\nSyncAtStartAndExit=5", SyncConflict::ComputerWins, true, ""},
        {"Conflict=0x2\nSyncAtStartAndExit=-1", SyncConflict::KeepBoth, true, ""},
        {"Conflict=3\nSyncAtStartAndExit=yes", SyncConflict::ServerWins, false, ""},
        {"Conflict=-1", SyncConflict::ServerWins, false, ""},
        {"conflict=server", SyncConflict::ServerWins, false, ""},
        {"Conflict=", SyncConflict::ServerWins, false, ""},
        {"Address = \"https://dav.example.org/\" ", SyncConflict::ServerWins, false,
         "https://dav.example.org/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        writeFile(std::string("[Server]\n") + c.lines + "\n");
        Settings s;
        FakeWindow w;
        LoadSettings(s, w, path);
        EXPECT_EQ(s.ServerConflict, c.conflict);
        EXPECT_EQ(s.SyncAtStartAndExit, c.sync);
        EXPECT_EQ(s.ServerAddress, c.address);
    }

    // Fingerprints in the form certificate viewers show, separated as people
    // write lists; anything not 64 hexadecimal digits is no fingerprint, and
    // a repeat counts once.
    const struct {
        // The second row mixes comma, semicolon, blank and tab as separators. The third has one
        // reason for refusal per entry: a prefix, 63 digits, 65 digits, and 64 characters that are
        // not hexadecimal. A refused entry does not end up shortened or repaired in the list.
        std::string value;
        std::vector<std::string> read;
    } prints[] = {
        {upper, {lower}},
        {fingerprint(1) + ", " + upper + ";" + fingerprint(1) + "\t" + fingerprint(3),
         {fingerprint(1), lower, fingerprint(3)}},
        {"sha256:" + lower + " " + lower.substr(1) + " " + lower + "0 " + std::string(64, 'g'), {}},
    };
    for (const auto& p : prints) {
        SCOPED_TRACE(p.value);
        writeFile("[Server]\nCertificates=" + p.value + "\n");
        Settings s;
        FakeWindow w;
        LoadSettings(s, w, path);
        EXPECT_EQ(s.AcceptedCertificates, p.read);
    }
}

// Values are cut to 1023 characters on reading, so a longer list would lose its end, which is
// where the newest entries are. With one character between them 15 fingerprints take 15 * 64 + 14
// = 974, while 16 would need 1039.
TEST_F(SettingsFileTest, OnlyTheNewestFingerprintsThatFitAreWritten) {
    Settings s;
    for (int i = 0; i < 20; ++i)
        s.AcceptedCertificates.push_back(fingerprint(i));
    // Twenty-one entries now, one of them unusable. It must be left out when writing, and must not
    // use up a place or stop the save.
    s.AcceptedCertificates.insert(s.AcceptedCertificates.begin() + 3, "not a fingerprint");
    FakeWindow w;
    SaveSettings(s, w, path);
    Settings r;
    LoadSettings(r, w, path);
    std::vector<std::string> newest;
    // The list runs from oldest to newest, so the last kMaxAcceptedCertificates numbers are
    // expected, still in their order.
    for (int i = 20 - static_cast<int>(kMaxAcceptedCertificates); i < 20; ++i)
        newest.push_back(fingerprint(i));
    EXPECT_EQ(r.AcceptedCertificates, newest);
    const std::string value = ProfileFile(readFile()).readString("Server", "Certificates", "");
    EXPECT_LE(value.size(), ProfileFile::kMaxValueLength) << "read back whole";
}

TEST_F(SettingsFileTest, AHandWrittenServerSectionKeepsItsOtherLines) {
    writeFile("[Server]\n; my account\nUser=old\nProxy=http://proxy:3128\n[Ports]\nCOM1=/dev/x\n");
    Settings s;
    FakeWindow w;
    LoadSettings(s, w, path);
    EXPECT_EQ(s.ServerUser, "old");
    // Replaced on its own line between the comment and Proxy. The keys the section lacked follow
    // its last line, ahead of [Ports].
    s.ServerUser = "new";
    SaveSettings(s, w, path);
    const std::string text = readFile();
    // rfind() with position 0 looks only at the start of the text, so this means "begins with".
    // The sections added after [Ports] are left to other tests.
    EXPECT_EQ(text.rfind("[Server]\n; my account\nUser=new\nProxy=http://proxy:3128\n"
                         "Address=\nAddressBook=\nConflict=0\nSyncAtStartAndExit=0\n"
                         "Certificates=\n[Ports]\nCOM1=/dev/x\n",
                         0),
              0u)
        << text;
}

// The size of a window in state 3 or 2 is not the one to return to, so a save in these states
// writes the state and leaves the bounds in the file alone.
TEST_F(SettingsFileTest, MaximizedOrMinimizedKeepsTheLastNormalBounds) {
    Settings s;
    FakeWindow w;
    w.bounds = QRect(1, 2, 300, 400);
    // Saved once with status 1, which puts the bounds on file that both later saves have to
    // preserve.
    SaveSettings(s, w, path);
    for (int state : {3, 2}) {
        w.status = state;
        // If these bounds got into the file, the window would come back covering the screen even
        // in its normal state.
        w.bounds = QRect(0, 0, 1920, 1080);
        SaveSettings(s, w, path);
        FakeWindow back;
        LoadSettings(s, back, path);
        EXPECT_EQ(back.status, state);
        EXPECT_EQ(back.bounds, QRect(1, 2, 300, 400));
    }
}

TEST_F(SettingsFileTest, SaveKeepsForeignLinesAndPortsAndReadsPortDevices) {
    writeFile(
        "; my notes\n[Ports]\nCOM2 = \"/dev/ttyACM0\"\ncom5=/tmp/pty\nCOM=x\nCOMX=y\n"
        "[Window]\nStatus=1\nMonitor=2\n[Extra]\nKey=Value\n");
    Settings s;
    FakeWindow w;
    LoadSettings(s, w, path);
    // The key is matched without regard to case and its value loses its quotes, but a number must
    // follow: "COM" and "COMX" are passed over.
    EXPECT_EQ(s.PortDevices, (std::map<int, std::string>{{2, "/dev/ttyACM0"}, {5, "/tmp/pty"}}));

    s.PortDevices[2] = "/dev/changed";  // never written back
    SaveSettings(s, w, path);
    const std::string text = readFile();
    // Blanks, quotes and lower case are still as typed, so the section was not written anew from
    // the values read.
    EXPECT_EQ(text.rfind("; my notes\n[Ports]\nCOM2 = \"/dev/ttyACM0\"\ncom5=/tmp/pty\n", 0), 0u)
        << text;
    // A key the program does not know, in a section it does write to, survives as well.
    EXPECT_NE(text.find("Monitor=2\n"), std::string::npos);
    EXPECT_NE(text.find("[Extra]\nKey=Value\n"), std::string::npos);
    EXPECT_EQ(text.find("/dev/changed"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "the file's own line ends are kept";
}

TEST_F(SettingsFileTest, PlainPasswordIsWrittenHashedAndStillAccepted) {
    writeFile("[Password]\nEnabled=1\nCode=OPEN SESAME\n");
    Settings s;
    FakeWindow w;
    LoadSettings(s, w, path);
    // Loading alone changes nothing: the plain text stays in memory until a save turns it into the
    // hashed form.
    EXPECT_EQ(s.PasswordCode, "OPEN SESAME");
    EXPECT_TRUE(CheckPassword("OPEN SESAME", s.PasswordCode));

    SaveSettings(s, w, path);
    // Searches the whole file, so the password may not survive in an old line or a comment either.
    EXPECT_EQ(readFile().find("SESAME"), std::string::npos);
    Settings again;
    LoadSettings(again, w, path);
    EXPECT_TRUE(IsHashedPassword(again.PasswordCode)) << again.PasswordCode;
    EXPECT_TRUE(CheckPassword("OPEN SESAME", again.PasswordCode));
    // The beginning of the password is not enough once it is hashed, just as with a plain one.
    EXPECT_FALSE(CheckPassword("OPEN", again.PasswordCode));

    // A hashed value goes back unchanged, salt and all.
    SaveSettings(again, w, path);
    Settings third;
    LoadSettings(third, w, path);
    // Equal to the last character. A second hashing would draw a new salt and, worse, make the
    // hash itself the password, so that the user's own entry would no longer be accepted.
    EXPECT_EQ(third.PasswordCode, again.PasswordCode);
}

// The limit is one of reading, so saving a longer text is no error; only its first 1023 characters
// come back.
TEST_F(SettingsFileTest, LongTemplateReadsBackCut) {
    Settings s;
    s.MailTemplate = std::string(2000, 'm');
    FakeWindow w;
    SaveSettings(s, w, path);
    Settings r;
    LoadSettings(r, w, path);
    EXPECT_EQ(r.MailTemplate, std::string(1023, 'm'));
}

TEST_F(SettingsFileTest, FailedWriteReportsTheFileAndLeavesItAsItWas) {
    // A full disk, made in a child process by a file size limit.
    writeFile("[Run]\nMail=old\n");
    const std::string expected = "Unable to write to " + path.toStdString();
    // The size limit holds for a whole process, so it is set in a child and the test program
    // itself can go on writing.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal ends the process. When it is ignored, the write fails with an
        // error instead, which is what the save has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // In bytes. The old file has 15 and would still fit, but the new one, with all its keys,
        // cannot.
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        Settings s;
        s.MailProgram = "new";
        FakeWindow w;
        try {
            SaveSettings(s, w, path);
        } catch (const SettingsWriteError& e) {
            // _exit() and not a return: the child holds a copy of the fixture, whose QTemporaryDir
            // would otherwise delete the directory the parent is about to inspect.
            _exit(e.what() == expected ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        // Reached only if the save reported no error at all.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code has a meaning only after a normal end; a child killed by a signal must fail
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: wrong text, 3: wrong exception";
    EXPECT_EQ(readFile(), "[Run]\nMail=old\n");
    EXPECT_EQ(QDir(dir.path() + "/telvario").entryList(QDir::Files), QStringList{"TELVA.INI"})
        << "no temporary file is left behind";
}

TEST_F(SettingsFileTest, DirectoryThatCannotBeMadeIsAWriteError) {
    // The name of the configuration folder is taken by a regular file, so the folder cannot be
    // made. The error must still have the type and text of a failed write, naming the settings
    // file and not the folder.
    std::ofstream((dir.path() + "/telvario").toStdString()) << "a file, not a folder";
    Settings s;
    FakeWindow w;
    try {
        SaveSettings(s, w, path);
        ADD_FAILURE() << "no error";
    } catch (const SettingsWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.toStdString());
    }
}

TEST_F(SettingsFileTest, UnreadableFileIsNotOverwritten) {
    // Permission bits do not hold for root, so the file could be read and the save would rightly
    // succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads everything";
    writeFile("[Run]\nMail=old\n[Ports]\nCOM1=/dev/ttyUSB0\n");
    // Writable but not readable: a save that did not care about the failed read could go ahead.
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0200), 0);
    Settings s;
    FakeWindow w;
    LoadSettings(s, w, path);  // reads as defaults, silently
    EXPECT_EQ(s.MailProgram, "");
    // The loaded settings are mere defaults, and the lines to be kept are unknown. Writing now
    // would wipe out both Mail and the ports, so the save has to refuse.
    EXPECT_THROW(SaveSettings(s, w, path), SettingsWriteError);
    // Made readable again, since readFile() would otherwise return an empty text.
    chmod(path.toLocal8Bit().constData(), 0600);
    EXPECT_EQ(readFile(), "[Run]\nMail=old\n[Ports]\nCOM1=/dev/ttyUSB0\n");
}

TEST_F(SettingsFileTest, DirectoryInPlaceOfTheFileIsAWriteError) {
    // Makes the last part of the path a directory too, so TELVA.INI itself is one. It can neither
    // be read as a file nor replaced by one, and the caller still sees the usual write error.
    QDir().mkpath(path);
    Settings s;
    FakeWindow w;
    EXPECT_THROW(SaveSettings(s, w, path), SettingsWriteError);
}

}  // namespace
