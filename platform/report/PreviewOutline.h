// The preview's outline pane: the report's groups on top (the outline lines the run recorded,
// such as one per company; hidden when there are none) and the page thumbnails under them
// (drawn when they come into view, a few hundred kept). Choosing a thumbnail or a group asks the preview to show that place; the
// thumbnail of the current page is kept selected. Owned by ReportPreview.
#pragma once

#include "platform/report/PageRenderer.h"

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <QSplitter>

class QListView;
class QTreeWidget;

class PreviewThumbnails : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PreviewThumbnails(const PreparedReport& report, QObject* parent = nullptr);

    void reload();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static constexpr int kWidth = 120;  // pixels

private:
    const PreparedReport& report_;
    PageRenderer renderer_;
    mutable QCache<int, QPixmap> cache_;
};

class PreviewOutline : public QSplitter {
    Q_OBJECT
public:
    explicit PreviewOutline(const PreparedReport& report, QWidget* parent = nullptr);

    // Reads the pages and the outline lines again (after the report changed).
    void reload();
    void setCurrentPage(int page);

    QListView* thumbnails() const { return thumbnails_; }
    QTreeWidget* groups() const { return groups_; }

Q_SIGNALS:
    void placeChosen(int page, double mm);

private:
    const PreparedReport& report_;
    PreviewThumbnails* model_;
    QListView* thumbnails_;
    QTreeWidget* groups_;
};
