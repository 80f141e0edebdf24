#pragma once
#include "security/DatabaseKey.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// "请输入数据库密码": asks for the password of a database file that does not open with the key
// the program has, and tries each one typed. A wrong password is said in the window, and the box
// is emptied for the next try; after the third the window closes without a password.
class DatabasePasswordPrompt : public QDialog {
    Q_OBJECT
public:
    static constexpr int Tries = 3;

    DatabasePasswordPrompt(const QString &fileName, DatabaseKey::Opens opens, QWidget *parent = nullptr);

    // The key that opened the file; nothing after Cancel or three wrong tries.
    std::optional<QString> key() const { return m_key; }
    bool triedOut() const { return m_wrong >= Tries; }

    QLabel *prompt;
    QLineEdit *dbaskedit;
    QLabel *wrong;
    QPushButton *ok;
    QPushButton *cancel;

private:
    void tryPassword();

    DatabaseKey::Opens m_opens;
    std::optional<QString> m_key;
    int m_wrong = 0;
};

// The asker that DataFile::open and the restore use: the window above, modal, over `parent`.
// After three wrong tries the user is told so before it returns.
DatabaseKey::Ask askInWindow(QWidget *parent);
