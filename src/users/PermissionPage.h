#pragma once

class Tmain;

// Builds the controls of the page "权限设置" into the main window's TabSheet5.
void createPermissionPage(Tmain *window);
