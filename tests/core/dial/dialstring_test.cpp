// SPDX-License-Identifier: GPL-3.0-or-later
// The modem command strings and the port name of a call.
#include <gtest/gtest.h>

#include "core/dial/dialstring.h"
#include "core/settings/settings.h"

namespace {

// One row: four settings, the number to dial and the exact bytes the modem should get.
struct DialCase {
    int speaker;
    const char* prefix;
    bool tone;
    const char* out;
    const char* phone;
    const char* expected;
};

// The order is ATL, speaker volume, prefix, DT for tone or DP for pulse, outside line, number,
// carriage return. Volume 3 with prefix X4 and pulse dialing gives ATL3X4DP555.
TEST(DialString, JoinsThePartsWithNothingBetween) {
    const DialCase cases[] = {
        {2, "", true, "9,", "555 0123", "ATL2DT9,555 0123\r"},
        {0, "", true, "", "5550123", "ATL0DT5550123\r"},
        {3, "X4", false, "", "555", "ATL3X4DP555\r"},
        {1, "&F", true, "0W", "(01) 234-56 ext. 7", "ATL1&FDT0W(01) 234-56 ext. 7\r"},
        // Bytes as stored, and no length limit on the number.
        {1, "", true, "",
         "\xE9\xFF"
         "0123456789012345678901234567890123456789",
         "ATL1DT\xE9\xFF"
         "0123456789012345678901234567890123456789\r"},
        {-1, "", false, "", "", "ATL-1DP\r"},
    };
    for (const DialCase& c : cases) {
        // Fresh settings for each row, so that no value carries over from the row before.
        Settings s;
        s.SpeakerVolume = c.speaker;
        s.DialPrefix = c.prefix;
        s.ToneDialing = c.tone;
        s.OutsideLine = c.out;
        EXPECT_EQ(buildDialCommand(s, c.phone), c.expected) << c.expected;
    }
    EXPECT_EQ(kHangUpCommand, "ATH\r");
}

TEST(DialString, PortNameCountsFromOne) {
    // The name is the index plus one with no clamping, so -1 gives COM0.
    EXPECT_EQ(modemPortName(0), "COM1");
    EXPECT_EQ(modemPortName(3), "COM4");
    EXPECT_EQ(modemPortName(4), "COM5");
    EXPECT_EQ(modemPortName(-1), "COM0");
}

}  // namespace
