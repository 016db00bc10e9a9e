// Embedding of the module's report window in quorix-host's main window.
#include "host/shell/HostWindow.h"

#include "host/shell/HostSession.h"

#include <QCloseEvent>
#include <QResizeEvent>

HostWindow::HostWindow(HostSession& session) : session_(session) {
    QWidget* report = session.window();
    const QSize size = report->size();
    setWindowTitle(report->windowTitle());
    // Reparenting re-creates the child's native window; the host keeps the widget, not the id.
    // It also drops the window's choice of first focus, which the embedded window keeps.
    QWidget* firstFocus = report->focusWidget();
    report->setParent(this, Qt::Widget);
    report->move(0, 0);
    report->show();
    if (firstFocus != nullptr) firstFocus->setFocus(Qt::OtherFocusReason);
    resize(size);
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    session_.resize(event->size().width(), event->size().height());
}

void HostWindow::closeEvent(QCloseEvent* event) {
    session_.stop();
    event->accept();
}
