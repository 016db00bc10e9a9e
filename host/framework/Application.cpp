// The application object: ownership of the module's forms, the error handler and the event
// dispatcher (see Application.h).
#include "host/framework/Application.h"

#include "platform/rtl/Exception.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

TApplication* Application() {
    static TApplication instance;
    return &instance;
}

TApplication::~TApplication() { DestroyForms(); }

void TApplication::AddOwned(QObject* object) {
    if (object && !owned_.contains(object)) owned_.append(object);
}

void TApplication::DestroyForm(QObject* object) {
    if (object && owned_.removeOne(object)) delete object;
}

void TApplication::DestroyForms() {
    while (!owned_.isEmpty()) delete owned_.takeLast();
}

void TApplication::SetErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

void TApplication::ShowException(const QString& message) {
    if (errorHandler_) {
        errorHandler_(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), Title, message);
}

bool TApplication::Dispatch(const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return true;
    } catch (const Exception& e) {
        message = e.Message;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Error inesperado");
    }
    // Reporting runs outside the catch blocks, so a handler that raises in turn (or a modal
    // error box) never runs with an exception in flight.
    try {
        ShowException(message);
    } catch (...) {
    }
    return false;
}
