// The main window's export, import, workbook import, backup and restore.
#include "app/Formmain.h"

void Tmain::setupExchangeCommands() {}
