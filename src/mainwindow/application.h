// Program start: creates the windows in their order and runs the event loop.
#pragma once

class QApplication;
struct AppPaths;

int runTelvario(QApplication& app, const AppPaths& paths);
