// Command handlers of the main window (filled in by their feature).
#include "mainwindow/tform1.h"

void TForm1::Options1Click() {}
void TForm1::About1Click() {}
