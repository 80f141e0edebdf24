#pragma once
#include <QString>
#include <QStringList>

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

// Sets the application's names, window icon and desktop identity; called once after the
// QApplication exists.
void setupApplication();

// The flag the desktop menu entry passes. Session managers start programs in "/" or the home folder,
// where the database must not land, so such a start works in the user's data folder instead.
inline constexpr char desktopStartFlag[] = "--desktop";
// The user's data folder for Zendok: $XDG_DATA_HOME/Zendok (~/.local/share/Zendok when unset) on
// Linux, the local application data folder on Windows; empty when the system names none.
QString desktopWorkFolder();
// With the flag among the arguments, makes the data folder when missing and changes into it;
// without it the working folder stays where the program was started. False (and the working
// folder unchanged) when the data folder cannot be made or entered.
bool chooseWorkFolder(const QStringList &arguments);
