// The main window of the interactive quorix-host: it embeds the module's report window as its
// only child, takes its title from it, passes every resize to the module's size entry, and
// unloads the module when it closes.
#pragma once

#include <QWidget>

class HostSession;

class HostWindow : public QWidget {
    Q_OBJECT
public:
    // Embeds session's report window (which must exist); the session must outlive the window.
    explicit HostWindow(HostSession& session);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    HostSession& session_;
};
