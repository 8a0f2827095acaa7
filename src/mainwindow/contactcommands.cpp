// Command handlers of the main window (filled in by their feature).
#include "mainwindow/tform1.h"

void TForm1::New1Click() {}
void TForm1::Edit2Click() {}
void TForm1::Delete1Click() {}
void TForm1::Duplicate1Click() {}
void TForm1::SelectAll1Click() {}
void TForm1::InvertSelection1Click() {}
