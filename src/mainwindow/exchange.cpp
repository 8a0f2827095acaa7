// Command handlers of the main window (filled in by their feature).
#include "mainwindow/tform1.h"

void TForm1::Import1Click() {}
void TForm1::Export1Click() {}
