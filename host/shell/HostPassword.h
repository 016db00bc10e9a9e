// Where quorix-host takes the user's password from: the environment variable QX_PASSWORD, or a
// prompt on the terminal with echo turned off (from standard input when there is no terminal).
// Never from the command line, so it does not show in process listings or shell histories.
#pragma once

#include <QString>

#include <optional>

// The password, or nullopt when none could be read (no variable, no input).
std::optional<QString> readHostPassword(const QString& user);
