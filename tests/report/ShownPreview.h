// The preview of a test's prepared pages, shown offscreen at 900 x 700 with its settings
// cleared first, and what the tests reach in it: the pages' view and the actions by caption.
// Used by the preview tests of tests/report.
#pragma once

#include "platform/report/PreviewPagesView.h"
#include "platform/report/ReportPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QSettings>
#include <memory>

struct ShownPreview {
    std::unique_ptr<ReportPreview> preview;

    void show(PreparedReport& pages) {
        QSettings(QStringLiteral("Quorix"), QStringLiteral("preview")).clear();
        preview = std::make_unique<ReportPreview>(pages, PdfExportSettings{"Prueba"});
        preview->resize(900, 700);
        preview->show();
        QCoreApplication::processEvents();
    }
    PreviewPagesView* view() const { return preview->findChild<PreviewPagesView*>(); }
    QAction* action(const QString& text) const {
        for (QAction* a : preview->findChildren<QAction*>())
            if (a->text() == text) return a;
        return nullptr;
    }
};
