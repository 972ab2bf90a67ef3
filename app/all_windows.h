#pragma once
#include <QString>

void CreateAllWindows();
// Hands the windows made so far what they reach of each other: the main
// window's server and port line to the port dialog, the report windows'
// previews to the print dialogs, the template designer to the print settings.
// CreateAllWindows calls it; a test that makes a few windows calls it itself.
void ConnectWindows();
// The password re-check before a guarded operation ("登录密码验证", the
// dialog the maintenance window asks through): shows the reason and returns
// true once the logged-in employee's password was typed right.
bool AskPasswordAgain(const QString &reason);
// At the program's end, whatever ended it: a backup or restore still under
// way is stopped and its files removed, so that nothing of it is left and
// its connection does not keep the database's log from being merged.
void StopJobsAtExit();
// The program's end the system asks for (SIGTERM, SIGINT, SIGHUP): taken as
// a close answered 是, with no question on the screen.  A backup or restore
// under way is stopped as 是 stops it (a restore swapping its database in
// ends first), the windows close as the main window's close closes them, and
// every event loop ends, whatever window would keep the program: main() then
// closes every connection.
void EndOnSignal(int signalNumber);
