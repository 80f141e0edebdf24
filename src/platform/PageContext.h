#pragma once
#include <functional>

class FDConnection;

// What a page of the main window needs from the program, handed to it when it is made: the
// connection, on which the page makes the queries it owns, and the logged-in account with its rights.
// Pages are made before the login, so the account and the rights are read through functions at the
// time of use.
struct PageContext {
    FDConnection &connection;
    std::function<int()> account;                   // key of the logged-in account (0 before the login)
    std::function<bool(const char *)> hasRight;     // by the command's name in Rights::commands()
    std::function<void(const char *)> requireRight; // throws DataError naming the missing right
};
