// The main window's the account editor, its commands and the permission page.
#include "app/Formmain.h"

void Tmain::setupAccountPages() {}
