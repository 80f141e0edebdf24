// The main window's the author register's editor and commands.
#include "app/Formmain.h"

void Tmain::setupAuthorPage() {}
