// Help links on captions (see QInfoAyuda.h).
#include "host/framework/QInfoAyuda.h"

#include "platform/rtl/Strings.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

// Keeps one Info record per label in a hash and opens the record's URL when the event filter sees
// a left press on that label. infoOf creates the record and installs the filter on first use, so
// both assigning methods go through it. Links pass EnlacePermitido before they are stored, which
// leaves the press with only an empty-URL test.
TQInfoAyuda::TQInfoAyuda(QObject* owner)
    : QObject(owner), AbrirUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {}

QUrl TQInfoAyuda::EnlacePermitido(const QString& link) {
    const QString text = Trim(link);
    if (text.isEmpty()) return {};
    // The slash test leaves out texts that Qt also counts as absolute, such as resource paths
    // starting with a colon.
    if (QDir::isAbsolutePath(text) && text.startsWith('/')) return QUrl::fromLocalFile(text);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    if ((scheme == "http" || scheme == "https") && !url.host().isEmpty()) return url;
    // A file on this machine only: a host in a file URL names a network share.
    const QString host = url.host().toLower();
    if (scheme == "file" && (host.isEmpty() || host == "localhost") && !url.path().isEmpty()) return url;
    return {};
}

// The returned reference holds only until another label is inserted, since the hash may then move
// its entries.
TQInfoAyuda::Info& TQInfoAyuda::infoOf(QLabel* label) {
    auto it = info_.find(label);
    if (it == info_.end()) {
        it = info_.insert(label, Info{});
        label->installEventFilter(this);
        // The record must go with its label, whose address could be reused. When this signal comes
        // the QLabel part is already destroyed, so the pointer serves only as a key.
        connect(label, &QObject::destroyed, this, [this, label] { info_.remove(label); });
    }
    return *it;
}

void TQInfoAyuda::AsignarEventosMouseDown(const QList<QLabel*>& labels, const QStringList& links) {
    for (int i = 0; i < labels.size(); ++i) {
        QLabel* label = labels.at(i);
        if (!label) continue;
        Info& info = infoOf(label);
        info.url = i < links.size() ? EnlacePermitido(links.at(i)) : QUrl();
        label->setCursor(info.url.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
}

void TQInfoAyuda::CrearLlavesInformacion(QLabel* label, const QString& campo, const QString& llave) {
    if (!label) return;
    Info& info = infoOf(label);
    info.campo = campo;
    info.llave = llave;
}

QUrl TQInfoAyuda::Enlace(const QLabel* label) const { return info_.value(label).url; }
QString TQInfoAyuda::Campo(const QLabel* label) const { return info_.value(label).campo; }
QString TQInfoAyuda::Llave(const QLabel* label) const { return info_.value(label).llave; }

bool TQInfoAyuda::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const auto it = info_.constFind(qobject_cast<QLabel*>(watched));
        if (it != info_.constEnd() && !it->url.isEmpty() && AbrirUrl) AbrirUrl(it->url);
    }
    // The base filter returns false, so the label still receives the press.
    return QObject::eventFilter(watched, event);
}
