#pragma once
#include <QList>
#include <QString>
#include <array>
#include <optional>

class FDConnection;

// Access rights per account: view, add, modify and delete for each of the five areas of the page
// "权限设置", stored in the table quanxian (one row per account and area). An account without any
// row has every right, so files made before rights existed behave as they always did; an account
// added on "用户列表" therefore gets rows saying "no right" in the transaction that adds it.
namespace Rights {

// The areas, numbered as the page names them ("2图书列表" ... "6系统管理").
enum class Area { Books = 2, Authors = 3, Accounts = 4, NewBooks = 5, System = 6 };
inline constexpr int AreaCount = 5;
inline constexpr Area Areas[AreaCount] = {Area::Books, Area::Authors, Area::Accounts, Area::NewBooks,
                                          Area::System};
enum class Right { View, Add, Modify, Delete };
inline constexpr int RightCount = 4;

QString areaName(Area area);    // "2图书列表"
QString rightName(Right right); // "查看", "新增", "修改", "删除"

class AccountRights {
public:
    static AccountRights all();
    static AccountRights none();

    bool stored(Area area, Right right) const; // the flag as ticked on the page
    void set(Area area, Right right, bool on);
    // What the account may do. The view right opens an area: without it none of the area's
    // commands runs, whatever else is ticked, since their pages are not shown.
    bool allows(Area area, Right right) const;
    // Only what the account may do: an area without the view right keeps no tick.
    AccountRights effective() const;
    bool operator==(const AccountRights &) const = default;

private:
    std::array<std::array<bool, RightCount>, AreaCount> m_flags{};
};

// The one map of the main window's commands to the right each needs. Actions are named by their
// object name; the other entry points by control, with the save buttons split by editor mode.
struct Command {
    const char *name;
    Area area;
    Right right;
};
const QList<Command> &commands();
std::optional<Command> command(const QString &name);
// Whether `rights` allow the command `name`; null rights (before the first login) allow all.
// A name outside the map is refused.
bool allows(const AccountRights *rights, const char *name);
// DataError naming the missing right.
void require(const AccountRights *rights, const char *name);

// One right of one area.
struct Grant {
    Area area;
    Right right;
};
// The boxes ticked in `rights` for a right that `holder` may not use. An account ticks only rights
// it holds, and changes no account that may do something it may not (against that account's
// effective() rights): it could otherwise set that account's password and use its rights.
QList<Grant> beyond(const AccountRights &holder, const AccountRights &rights);
// For messages: "“3作者资料”的新增、删除；“6系统管理”的修改".
QString describe(const QList<Grant> &grants);

// The statement that creates the table; creating it again is harmless.
QString createStatement();
// Creates the table when the database lacks it (files made before rights were stored).
void ensureTable(FDConnection &connection);

// The stored rights of an account: every right when it has no row (or the file has no table);
// once an account has rows, an area without a row grants nothing.
AccountRights load(FDConnection &connection, int account);
// What an account holds now: its stored rights, or none when it no longer exists.
AccountRights held(FDConnection &connection, int account);
// Stores "no right at all" for an account just added; call in the transaction that adds it.
void startWithNone(FDConnection &connection, int account);

// Accounts that may save rights (modify right of "6系统管理"), optionally leaving one out.
int administratorCount(FDConnection &connection, std::optional<int> except = std::nullopt);

enum class SaveResult {
    Saved,
    NoAccount,         // the account is no longer there: nothing stored
    LastAdministrator, // would leave no account that may save rights: nothing stored
    AccountAbove,      // the account may do what the saver may not: nothing stored
    BeyondSaver,       // a box is ticked for a right the saver lacks: nothing stored
};
// Stores the account's 20 flags in one transaction, after checking the account exists and that
// some account keeps the right to save rights. With a saver (the account at work), also that the
// account holds no right the saver lacks and that no box is ticked for one; those rights go to
// `lacking` when it is given.
SaveResult save(FDConnection &connection, int account, const AccountRights &rights,
                std::optional<int> saver = std::nullopt, QList<Grant> *lacking = nullptr);

// Whether deleting the account would leave nobody who may save rights.
bool isLastAdministrator(FDConnection &connection, int account);
// Drops the rows of a deleted account.
void forget(FDConnection &connection, int account);

}
