#pragma once
#include <QString>
#include <QStringList>

#include <memory>

class Session;
class Tlogin;
class Tmain;
class Tpassedit;
class Tshuju;
class Tfujian;

// One run of the program: its session and the five windows, alive from start to end. Made in their
// order (the session, then login, main, passedit, shuju, fujian) and deleted in the reverse order;
// only the login window is shown, by the caller, when the message loop starts. Each window is handed
// the session and whatever other window it works with; none reaches another by a global.
class Program {
public:
    Program();
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    Session &session() const { return *m_session; }
    Tlogin *login() const { return m_login.get(); }
    Tmain *main() const { return m_main.get(); }
    Tpassedit *passedit() const { return m_passedit.get(); }
    Tshuju *shuju() const { return m_shuju.get(); }
    Tfujian *fujian() const { return m_fujian.get(); }

private:
    std::unique_ptr<Session> m_session;
    std::unique_ptr<Tlogin> m_login;
    std::unique_ptr<Tmain> m_main;
    std::unique_ptr<Tpassedit> m_passedit;
    std::unique_ptr<Tshuju> m_shuju;
    std::unique_ptr<Tfujian> m_fujian;
};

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
