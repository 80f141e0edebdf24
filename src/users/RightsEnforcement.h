#pragma once

class Tmain;

// Keeps the main window from showing a page whose view right is missing, whichever way the page
// was chosen (a tab, a command that switches pages, code). Called once when the window is built.
void watchHiddenPages(Tmain *window);
