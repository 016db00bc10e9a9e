// The outline pane: page thumbnails and the report's groups.
#include "platform/report/PreviewOutline.h"

#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QTreeWidget>
#include <QtMath>

namespace {

// Draws small page pictures on demand and lists the report's groups, turning a choice in either
// list into one signal carrying a page and a height in mm. The view asks the model for a picture
// when it needs one, and the model keeps it in a cache keyed by page number. The report is held by
// reference and must outlive both classes. After it changes, reload() has to run, since the
// pictures and tree items are copies of its earlier state.
constexpr int kCachedThumbnails = 300;
constexpr int kPageRole = Qt::UserRole, kMmRole = Qt::UserRole + 1;

}  // namespace

PreviewThumbnails::PreviewThumbnails(const PreparedReport& report, QObject* parent)
    : QAbstractListModel(parent), report_(report), renderer_(report), cache_(kCachedThumbnails) {}

void PreviewThumbnails::reload() {
    beginResetModel();
    // The cache knows a picture by page number alone, so without this page 0 of a changed report
    // would still show the old drawing.
    cache_.clear();
    endResetModel();
}

int PreviewThumbnails::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : report_.pageCount(); }

QVariant PreviewThumbnails::data(const QModelIndex& index, int role) const {
    const int page = index.row();
    if (!index.isValid() || page >= report_.pageCount()) return {};
    if (role == Qt::DisplayRole) return QString::number(page + 1);
    if (role == Qt::ToolTipRole) return QStringLiteral("Página %1").arg(page + 1);
    if (role == Qt::SizeHintRole) {
        const QSizeF size = report_.pageSize(page);
        // An A4 page of 210 x 297 mm gives 120 * 297 / 210 = 169.7, rounded up to 170, so the item
        // is 136 x 198. The floor of 1 keeps a page of no width from dividing by zero.
        return QSize(kWidth + 16, qCeil(kWidth * size.height() / std::max(1.0, size.width())) + 28);
    }
    if (role != Qt::DecorationRole) return {};
    if (const QPixmap* cached = cache_.object(page)) return *cached;
    const QSizeF size = report_.pageSize(page);
    const double k = kWidth / std::max(1.0, size.width());
    QImage image(kWidth, qCeil(size.height() * k), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer_.draw(painter, page, k);
    painter.setPen(Qt::gray);
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.end();
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    // Copied before insert, because from then on the cache owns the pixmap and may delete it;
    // QPixmap shares its data, so the copy is cheap.
    const QPixmap result = *pixmap;
    cache_.insert(page, pixmap);
    return result;
}

PreviewOutline::PreviewOutline(const PreparedReport& report, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), report_(report), model_(new PreviewThumbnails(report, this)),
      thumbnails_(new QListView(this)), groups_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("PreviewOutline"));
    thumbnails_->setModel(model_);
    thumbnails_->setViewMode(QListView::IconMode);
    thumbnails_->setFlow(QListView::TopToBottom);
    thumbnails_->setWrapping(false);
    thumbnails_->setMovement(QListView::Static);
    thumbnails_->setResizeMode(QListView::Adjust);
    thumbnails_->setUniformItemSizes(true);
    thumbnails_->setSpacing(4);
    thumbnails_->setIconSize(QSize(PreviewThumbnails::kWidth, PreviewThumbnails::kWidth * 2));
    thumbnails_->setSelectionMode(QAbstractItemView::SingleSelection);
    groups_->setRootIsDecorated(false);
    groups_->setObjectName(QStringLiteral("PreviewGroups"));
    thumbnails_->setObjectName(QStringLiteral("PreviewThumbnails"));
    groups_->setHeaderLabel(QStringLiteral("Grupos"));
    groups_->setHeaderHidden(false);
    // Both widgets already joined the splitter when created with it as parent, thumbnails first.
    // Adding them again moves each to the end, which puts the groups on top, as the stretch
    // factors expect.
    addWidget(groups_);
    addWidget(thumbnails_);
    setStretchFactor(0, 1);
    setStretchFactor(1, 3);
    setChildrenCollapsible(false);
    setMinimumWidth(PreviewThumbnails::kWidth + 48);

    connect(thumbnails_, &QListView::clicked, this, [this](const QModelIndex& index) { Q_EMIT placeChosen(index.row(), 0); });
    connect(thumbnails_, &QListView::activated, this, [this](const QModelIndex& index) { Q_EMIT placeChosen(index.row(), 0); });
    auto chooseGroup = [this](QTreeWidgetItem* item) {
        if (item) Q_EMIT placeChosen(item->data(0, kPageRole).toInt(), item->data(0, kMmRole).toDouble());
    };
    connect(groups_, &QTreeWidget::itemClicked, this, chooseGroup);
    connect(groups_, &QTreeWidget::itemActivated, this, chooseGroup);
    reload();
}

void PreviewOutline::reload() {
    model_->reload();
    groups_->clear();
    for (const PreparedOutlineItem& line : report_.outline()) {
        auto* item = new QTreeWidgetItem(groups_, {line.text});
        item->setToolTip(0, QStringLiteral("%1 (página %2)").arg(line.text).arg(line.page + 1));
        item->setData(0, kPageRole, line.page);
        item->setData(0, kMmRole, double(line.top));
    }
    groups_->setVisible(groups_->topLevelItemCount() > 0);
}

// Setting the current index emits neither clicked nor activated, so following the preview does not
// send placeChosen back to it.
void PreviewOutline::setCurrentPage(int page) {
    const QModelIndex index = model_->index(page);
    if (!index.isValid()) return;
    thumbnails_->setCurrentIndex(index);
    thumbnails_->scrollTo(index);
}
