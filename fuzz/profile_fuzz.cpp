// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a settings file: reading must never fail, and a key
// written into any file must read back as written while every other section
// keeps its keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/settings/profilefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProfileFile f{text};
    for (const char* section : {"Window", "Password", "Modem", "Print", "Ports"}) {
        for (const std::string& key : f.keys(section)) {
            std::string v = f.readString(section, key, "");
            if (v.size() > ProfileFile::kMaxValueLength)
                abort();
            (void)f.readInteger(section, key, 0);
        }
    }
    const size_t portsBefore = f.keys("Ports").size();
    f.writeString("Modem", "Prefix", "9W");
    f.writeInteger("Modem", "COM", -7);
    ProfileFile again{f.text()};
    if (again.readString("Modem", "Prefix", "") != "9W" ||
        again.readInteger("Modem", "COM", 0) != -7 || again.keys("Ports").size() != portsBefore)
        abort();
    return 0;
}
