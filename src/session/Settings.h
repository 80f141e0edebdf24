#pragma once
#include <QString>

// Settings taken from the environment; no secret is ever written to a file or a log.
namespace Settings {
// Takes ZENDOK_DB_KEY and ZENDOK_ADMIN_PASSWORD out of the environment and keeps them in memory
// only, so that no program started later (the attachment viewer, the browser) inherits them, and
// makes the process one that others cannot inspect. Called first thing at start; the readers below
// call it as well, so a variable set again later (by a test) is taken then.
void takeFromEnvironment();
QString databaseKey();   // ZENDOK_DB_KEY, or the built-in key
QString adminPassword(); // ZENDOK_ADMIN_PASSWORD, the seeded account's first password
// Forgets what was taken: the readers give the built-in values until the environment holds the
// variables again (tests start each case afresh with it).
void forget();

// What the status bars and the web badge show of the maker.
QString makerName();
QString makerContact();
QString makerSite();     // the address of the maker's site, without a trailing slash
QString versionNumber(); // the version shown, made from the project's version
QString versionText();   // the version as the status bars show it
}
