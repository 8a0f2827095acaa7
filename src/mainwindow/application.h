// Program start: creates the windows in their order and runs the event loop.
#pragma once

#include <QApplication>
#include <memory>

class TForm1;
struct AppPaths;

// The windows of one run, made in the order the program needs them.
struct Application {
    std::unique_ptr<TForm1> Form1;
    // The single dialogs (editor, options, dial, password prompt) are
    // children of the main window, made by it.
    ~Application();
};

// Sets the application's title and common font.
void prepareApplication(QApplication& app);
// Makes the main window (which reads the settings and loads the phonebook)
// and then the dialogs, in their order.
std::unique_ptr<Application> startTelvario(const AppPaths& paths);
// Starts, shows the main window and runs the event loop to the end.
int runTelvario(QApplication& app, const AppPaths& paths);
