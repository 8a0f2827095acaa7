// SPDX-License-Identifier: GPL-3.0-or-later
// The profile file: reading values and integers the classic way, and
// changing a file without disturbing what the program does not own.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "core/model/fileerror.h"
#include "core/settings/profilefile.h"

namespace {

// Exercises the profile format in memory first: which value a key yields, which texts count as
// integers, and what a write changes in the surrounding text. The last two tests go to disk, where
// a missing file and an unreadable one must be told apart. Reading tests build a profile from a
// text and query it; writing tests compare the whole resulting text, so a moved blank line or a
// changed line end shows.
struct ReadCase {
    const char* file;
    const char* section;
    const char* key;
    const char* expected;
};

// "<def>" is passed as the default, so a missing key can be told from one that is present but
// empty, which gives "".
TEST(ProfileFileRead, ValuesAsTheProfileFunctionsGiveThem) {
    // Blanks around the value go first, then one matching pair of quotes. That is why the blanks
    // inside the quotes survive, and why a lone quote or a mixed pair stays part of the value.
    const ReadCase cases[] = {
        {"[Modem]\nPrefix=9\n", "Modem", "Prefix", "9"},
        {"[MODEM]\nprefix=9\n", "modem", "PREFIX", "9"},                       // names ignore case
        {"  [ Modem ]  \n  Prefix  =   9 1  \t\n", "Modem", "Prefix", "9 1"},  // blanks
        {"[Modem]\r\nPrefix=9\r\n", "Modem", "Prefix", "9"},                   // CR LF lines
        {"[Modem]\nPrefix=\"  9 \"\n", "Modem", "Prefix", "  9 "},             // one pair of quotes
        {"[Modem]\nPrefix='9'\n", "Modem", "Prefix", "9"},
        {"[Modem]\nPrefix=\"\"9\"\"\n", "Modem", "Prefix", "\"9\""},  // only one pair
        {"[Modem]\nPrefix=\"9'\n", "Modem", "Prefix", "\"9'"},        // not a matching pair
        {"[Modem]\nPrefix=\"\n", "Modem", "Prefix", "\""},
        {"[Modem]\nPrefix=a=b\n", "Modem", "Prefix", "a=b"},        // first '=' splits
        {"[Modem]\nPrefix=\n", "Modem", "Prefix", ""},              // present but empty
        {"[Modem]\nPrefix=1\nPrefix=2\n", "Modem", "Prefix", "1"},  // first key wins
        {"[Modem]\nPrefix=1\n[Modem]\nPrefix=2\n", "Modem", "Prefix", "1"},
        {"[Modem]\n;Prefix=1\n", "Modem", "Prefix", "<def>"},        // comment
        {"Prefix=1\n[Modem]\n", "Modem", "Prefix", "<def>"},         // before any section
        {"[Run]\nPrefix=1\n[Modem]\n", "Modem", "Prefix", "<def>"},  // other section
        {"[Modem]\nPrefix 1\n", "Modem", "Prefix", "<def>"},         // no '='
        {"", "Modem", "Prefix", "<def>"},
        {"[Modem]\nPrefix=9", "Modem", "Prefix", "9"},  // no final line end
    };
    for (const auto& c : cases) {
        ProfileFile f{std::string_view(c.file)};
        EXPECT_EQ(f.readString(c.section, c.key, "<def>"), c.expected) << c.file;
    }
}

TEST(ProfileFileRead, LongValuesAreCutTo1023Characters) {
    const std::string longValue(1500, 'x');
    ProfileFile f{"[Formatting]\nMail=" + longValue + "\n"};
    EXPECT_EQ(f.readString("Formatting", "Mail", ""), std::string(1023, 'x'));
    // With its quotes this value is 1025 characters long and still comes back whole: the quotes
    // are taken off before the length is limited.
    ProfileFile exact{"[Formatting]\nMail=\"" + std::string(1023, 'y') + "\"\n"};
    EXPECT_EQ(exact.readString("Formatting", "Mail", ""), std::string(1023, 'y'));
}

// Decimal with an optional sign, or hexadecimal after '$' or "0x". A text is taken as a whole or
// not at all: "2a" gives the default and not 2.
TEST(ProfileFileRead, IntegerForms) {
    const struct {
        const char* text;
        // Decimal numbers must fit 32 bits with sign, so 2147483648 fails. Hexadecimal ones may
        // fill all 32 bits, so $FFFFFFFF is -1, and only a 33rd bit, as in $100000000, is too
        // much.
        int expected;  // -999 stands for the default
    } cases[] = {
        {"2", 2},
        {"+2", 2},
        {"-17", -17},
        {" 42 ", 42},
        {"\"7\"", 7},
        {"$1F", 31},
        {"$ff", 255},
        {"0x2", 2},
        {"0X1a", 26},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0", 0},
        {"007", 7},
        // everything else gives the default
        {"", -999},
        {"two", -999},
        {"2a", -999},
        {"0x", -999},
        {"$", -999},
        {"$1G", -999},
        {"- 2", -999},
        {"+", -999},
        {"1.5", -999},
        {"-$10", -999},
        {"2147483648", -999},
        {"$100000000", -999},
        {"0x1 ", 1},
    };
    for (const auto& c : cases) {
        ProfileFile f{"[Modem]\nCOM=" + std::string(c.text) + "\n"};
        EXPECT_EQ(f.readInteger("Modem", "COM", -999), c.expected) << '"' << c.text << '"';
    }
    ProfileFile none;
    EXPECT_EQ(none.readInteger("Modem", "COM", 5), 5);
}

TEST(ProfileFileWrite, ReplacesInPlaceAndKeepsEverythingElse) {
    ProfileFile f{
        std::string_view("; written by hand\r\n"
                         "[Window]\r\n"
                         "Top = 10\r\n"
                         "Colour=blue\r\n"
                         "\r\n"
                         "; ports of this machine\r\n"
                         "[Ports]\r\n"
                         "COM3=/dev/ttyUSB0\r\n"
                         "junk line\r\n")};
    // The line keeps the file's spelling of the key, but is written anew as "Top=55", without the
    // blanks around '='.
    f.writeInteger("window", "TOP", 55);    // existing key, other case
    // Goes after the last key of its section and before the blank line, so the comment that
    // introduces [Ports] stays next to it.
    f.writeString("Window", "Left", "7");   // new key in an existing section
    // The section is added at the end behind a blank line; the next write finds it there and adds
    // to it.
    f.writeString("Modem", "Prefix", "9");  // new section
    f.writeString("Modem", "Out", "0");
    EXPECT_EQ(f.text(),
              "; written by hand\r\n"
              "[Window]\r\n"
              "Top=55\r\n"
              "Colour=blue\r\n"
              "Left=7\r\n"
              "\r\n"
              "; ports of this machine\r\n"
              "[Ports]\r\n"
              "COM3=/dev/ttyUSB0\r\n"
              "junk line\r\n"
              "\r\n"
              "[Modem]\r\n"
              "Prefix=9\r\n"
              "Out=0\r\n");
}

TEST(ProfileFileWrite, NewFileAndLineEnds) {
    // With no line to take the line end from, CR LF is used. The blank line comes between sections
    // and not before the first.
    ProfileFile empty;
    empty.writeInteger("Window", "Status", 1);
    empty.writeInteger("Password", "Enabled", 0);
    EXPECT_EQ(empty.text(), "[Window]\r\nStatus=1\r\n\r\n[Password]\r\nEnabled=0\r\n");

    // A file with LF lines keeps them.
    ProfileFile lf{std::string_view("[Run]\nMail=a\n")};
    lf.writeString("Run", "Fax", "b");
    EXPECT_EQ(lf.text(), "[Run]\nMail=a\nFax=b\n");
}

// A value holding line ends could otherwise add a section or key of its own. CR and LF each become
// one blank, hence the two blanks after "mail".
TEST(ProfileFileWrite, ValueCannotBreakIntoANewLine) {
    ProfileFile f;
    f.writeString("Run", "Mail", "mail\r\n[Password]\nCode=");
    EXPECT_EQ(f.keys("Password").size(), 0u);
    EXPECT_EQ(f.readString("Run", "Mail", ""), "mail  [Password] Code=");
}

TEST(ProfileFileWrite, WrittenValuesReadBack) {
    ProfileFile f;
    const std::string bytes = "\xe9t\xe9 \x80 %n";  // Windows-1252 bytes pass unchanged
    f.writeString("Formatting", "Mail", bytes);
    f.writeInteger("Modem", "COM", -3);
    // Parsing the produced text again stands for a save and a load, without a disk.
    ProfileFile again{f.text()};
    EXPECT_EQ(again.readString("Formatting", "Mail", ""), bytes);
    EXPECT_EQ(again.readInteger("Modem", "COM", 0), -3);
}

TEST(ProfileFileDisk, MissingFileIsEmptyAndSaveCreatesTheDirectory) {
    QTemporaryDir dir;
    // Neither "config" nor "telvario" exists yet, so save() has to make both levels.
    const QString path = dir.path() + "/config/telvario/TELVA.INI";
    ProfileFile f = ProfileFile::load(path);
    EXPECT_EQ(f.text(), "");
    f.writeString("Run", "Mail", "x");
    f.save(path);
    EXPECT_EQ(ProfileFile::load(path).readString("Run", "Mail", ""), "x");
}

TEST(ProfileFileDisk, UnreadableFileIsAnErrorNotAnEmptyProfile) {
    // Permission bits do not stop root, so the load would succeed and the test would fail for no
    // reason.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QTemporaryDir dir;
    const QString path = dir.path() + "/TELVA.INI";
    // The unnamed stream is closed at the end of the statement, so the text is on file before the
    // permissions are taken away.
    std::ofstream(path.toStdString()) << "[Run]\nMail=x\n";
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0), 0);
    // Were this taken for an empty profile, as a missing file is, the next save would replace the
    // user's lines with the program's own.
    EXPECT_THROW(ProfileFile::load(path), FileError);
}

}  // namespace
