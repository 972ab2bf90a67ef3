#pragma once

void CreateAllWindows();
// Hands the windows made so far what they reach of each other: the main
// window's server and port line to the port dialog, the report windows'
// previews to the print dialogs, the template designer to the print settings.
// CreateAllWindows calls it; a test that makes a few windows calls it itself.
void ConnectWindows();
