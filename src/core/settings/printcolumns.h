// SPDX-License-Identifier: GPL-3.0-or-later
// The four optional columns of a printed list. The options dialog's Print
// page holds them for the run and changes them at the click; printing reads
// them. Name and Company are always printed and have no flag here.
#pragma once

struct PrintColumns {
    bool Phone = true;
    bool Fax = false;
    bool EMail = false;
    bool Address = false;
};
