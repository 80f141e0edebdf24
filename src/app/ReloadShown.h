#pragma once

class Tmain;

// After the database file was replaced or reopened (a restore, a change of the database password):
// the tree, the list of the page shown and the current book's attachments are read again, so
// nothing on screen goes on showing the old file or a list cut short by the closed connection.
void reloadShownData(Tmain *window);
