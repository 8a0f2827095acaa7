// Command handlers of the main window (filled in by their feature).
#include "mainwindow/tform1.h"

void TForm1::Dial1Click() {}
