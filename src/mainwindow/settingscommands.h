// The settings dialogs of the main window: made at start-up in their place
// among the program's windows.
#pragma once

class TForm1;

// The options dialog, made once after the contact editor.
void createOptionsForm(TForm1& w);
// The password prompt, made last. With a password set it asks at once,
// before the main window was ever shown; it also guards every restore of the
// minimized window while both password settings are on.
void createPasswordForm(TForm1& w);
