#pragma once
#include <functional>

class FDCommand;
class FDConnection;
class FDQuery;

// What a page of the main window needs from the program, handed to it when it is made: the
// connection, the queries the pages share, and the logged-in account with its rights. Pages are
// made before the login, so the account and the rights are read through functions at the time of use.
struct PageContext {
    FDConnection &connection;
    FDQuery &work;                                  // lookups, editor loads and saves, exports
    FDQuery &list;                                  // the list behind the grids
    FDQuery &strip;                                 // the attachment strip of the current book
    FDCommand &command;                             // statements without a result
    std::function<int()> account;                   // key of the logged-in account (0 before the login)
    std::function<bool(const char *)> hasRight;     // by the command's name in Rights::commands()
    std::function<void(const char *)> requireRight; // throws DataError naming the missing right
};
