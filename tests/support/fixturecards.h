// SPDX-License-Identifier: GPL-3.0-or-later
// Cards as the programs people keep their contacts in write them: a phone,
// a web address book and a mail program.
#pragma once

#include <QByteArray>
#include <string>
#include <vector>

namespace fixturecards {

// A PHOTO property of `bytes` bytes of picture in base64, folded at 75
// octets as a 3.0 card folds it, each line ended by CR LF.
inline std::string foldedPhoto(int bytes) {
    QByteArray photo;
    for (int i = 0; i < bytes; ++i)
        photo += char(i * 7);
    QByteArray line = "PHOTO;ENCODING=b;TYPE=JPEG:" + photo.toBase64();
    QByteArray folded;
    while (line.size() > 75) {
        folded += line.left(75) + "\r\n ";
        line = line.mid(75);
    }
    folded += line + "\r\n";
    return folded.toStdString();
}

// A card from its unfolded lines, each ended by CR LF.
inline std::string cardOf(const std::vector<std::string>& lines) {
    std::string card;
    for (const std::string& l : lines)
        card.append(l).append("\r\n");
    return card;
}

// A phone's export: 2.1, quoted-printable UTF-8 with a soft line break, bare
// types, three numbers, a photo in base64 ended by an empty line, no UID.
inline const std::string kPhoneCard =
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C5=BB=C3=B3=C5=82=C4=87;=C5=81ukasz;;;\r\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C5=81ukasz =C5=BB=C3=B3=\r\n"
    "=C5=82=C4=87\r\n"
    "TEL;HOME;VOICE:+48 22 100 200\r\n"
    "TEL;CELL;PREF:+48 600 100 200\r\n"
    "TEL;FAX;WORK:+48 22 999\r\n"
    "EMAIL;INTERNET:lz@example.pl\r\n"
    "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;ul. Kr=C3=B3lewska 1;Warszawa;;00-001;=\r\n"
    "Polska\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:Call after 6, not before=0D=0Aweekends too\r\n"
    "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Lukas;1;;;\r\n"
    "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n"
    " /9j/4AABAgMEBQYHCAkKCwwNDg8QERITFBUW\r\n"
    " FxgZGhscHR4fICEiIyQlJicoKSorLC0uLzAx\r\n"
    "\r\n"
    "END:VCARD\r\n";

// A web address book's: 3.0 as it should be, with groups, a folded photo,
// a note, a birthday, nicknames, X- properties and several categories.
inline const std::string kWebCard = cardOf({
    "BEGIN:VCARD",
    "VERSION:3.0",
    "PRODID:-//Example//Web Book//EN",
    "UID:web-4711",
    "N:Doe;Jane;Q.;Dr.;PhD",
    "FN:Dr. Jane Q. Doe PhD",
    "NICKNAME:JJ,Janie",
    "ORG:Doe\\, Smith & Co.;Research",
    "TITLE:Chief Scientist",
    "item1.EMAIL;TYPE=INTERNET:jane@example.com",
    "item1.X-ABLabel:_$!<Work>!$_",
    "item2.EMAIL;TYPE=INTERNET,HOME:jane.home@example.com",
    "TEL;TYPE=CELL:+1 555 0199",
    "TEL;TYPE=WORK,FAX:+1 555 0111",
    "ADR;TYPE=WORK:;Suite 5;200 Work Ave;Springfield;IL;62702;USA",
    "BDAY:1985-04-15",
    // Folded shorter than a written card folds: kept as it is.
    "NOTE:Met at the conference\\, 2019.\r\n \\nLikes tea.",
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\r\n"
    " ICEiIyQlJicoKSorLC0uLzAx",
    "CATEGORIES:friends,Business,Book club",
    "X-SOCIALPROFILE;TYPE=twitter:https://twitter.com/janedoe",
    "END:VCARD",
});

// A mail program's: 4.0, a Korean name in FN alone, tel: URIs, PREF=1, a
// quoted parameter, GEO and PHOTO as URIs, properties 3.0 does not know.
inline const std::string kMailCard = cardOf({
    "BEGIN:VCARD",
    "VERSION:4.0",
    "UID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1",
    "FN:\xEC\xB5\x9C\xEC\x9C\xA0\xEB\xA6\xBC",
    "KIND:individual",
    "TEL;VALUE=uri;TYPE=\"voice,work\";PREF=1:tel:+1-418-656-9254;ext=102",
    "TEL;VALUE=uri;TYPE=fax:tel:+1-418-555-0100",
    "EMAIL;TYPE=work:yurim.choi@example.com",
    "ADR;TYPE=work;LABEL=\"2875 boul. Laurier; Qu\xC3\xA9"
    "bec\":;;2875 boul. Laurier;Qu\xC3\xA9"
    "bec;QC;G1V 2M2;Canada",
    "GEO:geo:46.772673,-71.282945",
    "ANNIVERSARY:20090808",
    "PHOTO:data:image/png;base64,iVBORw0KGgo=",
    "CATEGORIES:Personal",
    "END:VCARD",
});

}  // namespace fixturecards
