// Help information on captions: a press of the mouse on a registered label opens that label's
// help link. Links come from the server, so only http, https and file links (or an absolute
// local path) are ever opened; anything else is ignored. The report window wires its two code
// captions at every change of company.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLabel;

class TQInfoAyuda : public QObject {
    Q_OBJECT
public:
    explicit TQInfoAyuda(QObject* owner = nullptr);

    // Gives labels[i] the link links[i]. A label without a matching item (fewer links than
    // labels) or with an empty or refused link gets no link. Replaces earlier links of these
    // labels.
    void AsignarEventosMouseDown(const QList<QLabel*>& labels, const QStringList& links);
    // Registers the field name and key name of a label's information.
    void CrearLlavesInformacion(QLabel* label, const QString& campo, const QString& llave);

    // What a press on the label would open (empty URL when nothing); the registered field and
    // key of a label.
    QUrl Enlace(const QLabel* label) const;
    QString Campo(const QLabel* label) const;
    QString Llave(const QLabel* label) const;

    // The link text as a URL that may be opened, or an empty URL when it may not: http and
    // https URLs with a host, file URLs of this machine, and absolute local paths.
    static QUrl EnlacePermitido(const QString& link);

    // How a URL is opened; QDesktopServices::openUrl unless replaced (tests).
    std::function<void(const QUrl&)> AbrirUrl;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Info {
        QUrl url;
        QString campo;
        QString llave;
    };
    Info& infoOf(QLabel* label);
    QHash<const QLabel*, Info> info_;
};
