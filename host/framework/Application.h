// The application object of the host framework: the current company (`Tag`), the forms and data
// modules it owns, and the one place where errors raised by event handlers are reported. The
// host program and the module reach it through Application(); it exists once per process (in
// libquorix). Every UI event handler of the framework and the module runs through Dispatch /
// OnEvent, so no exception ever reaches Qt's event loop.
#pragma once

#include "platform/report/ReportExportTargets.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

class TApplication : public QObject {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const QString& message)>;

    // Code of the current company. Written by the base report form's company change; the module
    // only reads it.
    int Tag = 0;

    // Caption of the standard error box.
    QString Title = QStringLiteral("Quorix");

    // Creates a form or data module that the application owns until DestroyForm or
    // DestroyForms. Returns the new object; T must derive from QObject.
    template <class T, class... Args>
    T* CreateForm(Args&&... args) {
        T* object = new T(std::forward<Args>(args)...);
        AddOwned(object);
        return object;
    }
    // Takes ownership of an object created elsewhere (a null pointer is ignored).
    void AddOwned(QObject* object);
    // Destroys one owned object now; does nothing for an object the application does not own.
    void DestroyForm(QObject* object);
    // Destroys every owned object, the last created first.
    void DestroyForms();
    const QVector<QObject*>& OwnedObjects() const { return owned_; }

    // Replaces how errors of event handlers are shown. The default shows a critical message box
    // titled Title; batch mode installs one that writes to stderr. An empty handler restores the
    // default.
    void SetErrorHandler(ErrorHandler handler);
    // Reports one error message through the current handler.
    void ShowException(const QString& message);

    // Runs an event handler; an Exception, std::exception or any other exception it raises is
    // caught and its message passed to ShowException. Returns false when the handler failed.
    bool Dispatch(const std::function<void()>& handler);

    // Batch (headless) reports: when set, a report preview bound by the base report form exports
    // its prepared pages to these files (PDF, XLSX, CSV) instead of showing a preview window.
    // None: show. SetReportPdfTarget sets the PDF alone.
    void SetReportPdfTarget(const QString& path) {
        reportTargets_ = {};
        reportTargets_.pdf = path;
    }
    const QString& ReportPdfTarget() const { return reportTargets_.pdf; }
    void SetReportExportTargets(const ReportExportTargets& targets) { reportTargets_ = targets; }
    const ReportExportTargets& ReportTargets() const { return reportTargets_; }

    ~TApplication() override;

private:
    QVector<QObject*> owned_;
    ErrorHandler errorHandler_;
    ReportExportTargets reportTargets_;
};

// The process's application object.
TApplication* Application();

namespace framework_detail {
// Calls f with the first N of the signal's arguments, the most it accepts.
template <class F, class Tuple, std::size_t... I>
constexpr bool acceptsLeading(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}
template <std::size_t N, class F, class Tuple>
void callLeading(F& f, Tuple& args) {
    if constexpr (acceptsLeading<F, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { f(std::get<I>(args)...); }(std::make_index_sequence<N>{});
    } else if constexpr (N > 0) {
        callLeading<N - 1>(f, args);
    } else {
        static_assert(N > 0, "the handler cannot take the signal's arguments");
    }
}
}  // namespace framework_detail

// Connects a Qt signal to an event handler that runs through Application()->Dispatch. The
// handler may take the signal's leading arguments, or none. The connection lives as long as
// context (the sender when not given).
template <class Sender, class Signal, class Handler>
QMetaObject::Connection OnEvent(Sender* sender, Signal signal, QObject* context, Handler handler) {
    return QObject::connect(sender, signal, context, [handler](auto&&... args) mutable -> void {
        auto tuple = std::forward_as_tuple(args...);
        Application()->Dispatch([&] { framework_detail::callLeading<sizeof...(args)>(handler, tuple); });
    });
}
template <class Sender, class Signal, class Handler>
QMetaObject::Connection OnEvent(Sender* sender, Signal signal, Handler handler) {
    return OnEvent(sender, signal, sender, std::move(handler));
}
