// Base of every error the platform and the module raise: an exception that carries a
// user-facing message (in the module's case, one of its fixed Spanish texts). The UI dispatcher
// shows Message in the standard error box; what() gives the same text in UTF-8.
#pragma once

#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : Message(std::move(message)), utf8_(Message.toStdString()) {}
    const char* what() const noexcept override { return utf8_.c_str(); }

    const QString Message;

private:
    std::string utf8_;
};

// A text or value that cannot be converted to the requested type (StrToInt, date encoding).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A variant that cannot be converted to the requested kind.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

// An index outside a list's bounds.
class EListError : public Exception {
public:
    using Exception::Exception;
};
