#pragma once
// The schema upgrade that runs at every login, opening the shared data sets
// in between.  Returns false with the warning-label text when a table cannot
// be created; throws std::runtime_error with the database's message when an
// ALTER or an open fails (the login shows it in a message box).
#include <QString>

namespace vkt {
class LoginSession;

bool RunSchemaUpgrade(LoginSession &session, QString *warning);

} // namespace vkt
