#pragma once

class Tlogin;
class Tmain;
class Tpassedit;
class Tshuju;
class Tfujian;

// The five windows, alive from start to end, named like their global references.
namespace forms {
extern Tlogin *login;
extern Tmain *main;
extern Tpassedit *passedit;
extern Tshuju *shuju;
extern Tfujian *fujian;

// Creates the five windows in their order: login, main, passedit, shuju, fujian. Only the login
// window is shown, by the caller, when the message loop starts.
void createWindows();
// Deletes them in reverse order (tests start each case afresh with it).
void destroyWindows();
}

// Sets the application's names and fonts; called once after the QApplication exists.
void setupApplication();
