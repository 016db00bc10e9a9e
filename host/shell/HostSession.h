// One use of the report module by quorix-host: open the library, call the load entry with the
// host's options, find the report window behind the returned native handle (the module runs in
// this process, so QWidget::find reaches it), hand sizes to the size entries, and call the
// unload entry exactly once. Shared by the interactive window and the batch report.
#pragma once

#include "host/shell/HostOptions.h"
#include "host/shell/ModuleLibrary.h"

#include <QPointer>
#include <QWidget>

class HostSession {
public:
    HostSession() = default;
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;
    ~HostSession() { stop(); }

    // Opens the module and loads it. Returns false with a message when the library or an
    // export is missing or the handle names no window of this process; an error the module
    // raises while loading propagates as its exception.
    bool start(const HostOptions& options, const QString& password, QString& error);

    // The report window, null before start and after stop.
    QWidget* window() const { return window_; }
    const ModuleLibrary& library() const { return library_; }

    // Hands a new size (width, height) to the module.
    void resize(int width, int height);

    // Unloads the module once; later calls do nothing.
    void stop();

private:
    ModuleLibrary library_;
    QPointer<QWidget> window_;
    bool loaded_ = false;
};
