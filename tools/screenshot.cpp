// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the picture of the main window that the README shows: the program
// itself, started on the offscreen platform in a temporary folder with a few
// made-up contacts, grabbed to a PNG file. scripts/screenshot.sh runs it.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/settings/profilefile.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"

// Builds a throwaway data folder, starts the real application on it and saves one grab of its
// window to the path given as the only argument. The phonebook and the settings are both written
// to disk before startTelvario gets the paths. The grab happens in a timer callback inside the
// event loop, which also ends the loop. The exit code is 2 for a wrong argument count, 1 when no
// picture was saved and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    // Must come before the QApplication constructor, which reads this variable to pick its
    // platform plugin. A value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareApplication(app);

    // Removes the folder when main returns. Declared before the application object, it is
    // destroyed after it.
    QTemporaryDir dir;
    AppPaths paths;
    paths.programDir = dir.path();
    paths.settingsFile = dir.path() + "/TELVA.INI";

    PhonebookList contacts;
    // Name, company, address, phone, fax, e-mail, category.
    const char* rows[][7] = {
        {"Ambulance", "", "", "112", "", "", "0"},
        {"Baker, Anna", "Baker & Sons", "12 Mill Lane, Oxford", "01865 555 014", "",
         "anna@bakers.example", "1"},
        {"Chen, Wei", "Northwind Freight", "Harbour Road 4, Hamburg", "040 555 2231",
         "040 555 2239", "w.chen@northwind.example", "2"},
        {"Duarte, Sofia", "", "Rua Nova 8, Porto", "22 555 0187", "", "sofia@duarte.example", "1"},
        {"Golden Lantern", "Restaurant", "3 Canal Street, Leeds", "0113 555 0042", "", "", "3"},
        {"Hotel Bellevue", "", "Seestrasse 21, Lucerne", "041 555 66 00", "041 555 66 01",
         "desk@bellevue.example", "4"},
        {"Kowalski, Piotr", "Kowalski Print", "Dluga 5, Gdansk", "58 555 30 12", "58 555 30 13",
         "piotr@kprint.example", "2"},
        {"Riverside Tennis Club", "", "Park Avenue 2, Bristol", "0117 555 0190", "",
         "info@riverside.example", "5"},
    };
    // The address, r[2], is passed after the e-mail, r[5]. The category is a single digit turned
    // into a number: '5' - '0' gives 5.
    for (const auto& r : rows)
        contacts.append(Contact::make(r[0], r[1], r[3], r[4], r[5], r[2], r[6][0] - '0'));
    NullStatusReporter quiet;
    SavePhonebook(contacts, dir.path() + "/TELVA.TVD", quiet);

    ProfileFile settings;
    settings.writeInteger("Window", "Status", 1);
    settings.writeInteger("Window", "Left", 0);
    settings.writeInteger("Window", "Top", 0);
    settings.writeInteger("Window", "Width", 720);
    settings.writeInteger("Window", "Height", 360);
    settings.writeInteger("Window", "Arrangement", 3);  // Details
    settings.writeInteger("Window", "Toolbar", 1);
    settings.writeInteger("Window", "Statusbar", 1);
    settings.writeInteger("Window", "Quickfindbar", 1);
    settings.save(paths.settingsFile);

    auto a = startTelvario(paths);
    MainWindow& w = *a->mainWindow;
    w.show();
    w.list().setSelected(2, true);
    w.list().setFocusMark(2, true);
    // Stays 1, meaning failure, if the loop ends before the grab.
    int status = 1;
    // Fires only once app.exec() runs, so the window has about 300 ms of event handling first.
    // Capturing locals by reference works because main is still inside exec().
    QTimer::singleShot(300, [&] {
        // save() picks the image format from the file suffix and returns false on failure.
        status = w.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        w.setModified(false);
        app.quit();
    });
    app.exec();
    return status;
}
