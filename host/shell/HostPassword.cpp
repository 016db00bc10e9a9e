// Reading the password for quorix-host: QX_PASSWORD first, else a prompt without echo.
#include "host/shell/HostPassword.h"

#include <QProcessEnvironment>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

// Reads one line from standard input; with a terminal the typed characters are not echoed.
std::optional<std::string> readLineWithoutEcho() {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!got) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::optional<QString> readHostPassword(const QString& user) {
    const auto env = QProcessEnvironment::systemEnvironment();
    if (env.contains("QX_PASSWORD")) return env.value("QX_PASSWORD");
    std::fprintf(stderr, "Password for %s: ", user.toLocal8Bit().constData());
    std::fflush(stderr);
    const auto line = readLineWithoutEcho();
    if (!line) return std::nullopt;
    return QString::fromStdString(*line);
}
