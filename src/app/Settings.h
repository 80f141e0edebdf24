#pragma once
#include <QString>

// Settings taken from the environment; no secret is ever written to a file or a log.
namespace Settings {
QString databaseKey();    // ZENDOK_DB_KEY
QString adminPassword();  // ZENDOK_ADMIN_PASSWORD, the seeded account's first password

// What the status bars and the web badge show of the maker.
QString makerName();
QString makerContact();
QString makerSite();      // the address of the maker's site, without a trailing slash
QString versionText();
}
