// Command handlers of the main window (filled in by their feature).
#include "mainwindow/tform1.h"

void TForm1::byName1Click() {}
void TForm1::byCompany1Click() {}
void TForm1::byCategory1Click() {}
void TForm1::ListView1ColumnClick(int) {}
