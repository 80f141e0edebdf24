// The main window's attachment storage, the strip and the viewer.
#include "app/Formmain.h"

void Tmain::setupAttachmentCommands() {}
