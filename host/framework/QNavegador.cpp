// The navigator (see QNavegador.h).
#include "host/framework/QNavegador.h"

#include "host/framework/Application.h"
#include "platform/data/DataSource.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {
// Builds four buttons that step a dataset's cursor and greys out the ones that would lead nowhere.
// The dataset is reached through the data source at each use, and the source is held by a
// QPointer, so a destroyed source reads as null. Signals from the source run actualizar, which
// works out all four enabled states from the row position.
QToolButton* navButton(const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return button;
}
}  // namespace

TQNavegador::TQNavegador(QWidget* parent)
    : QWidget(parent),
      BtnFirst(navButton(QStringLiteral("|◀"), QStringLiteral("Primero"), this)),
      BtnPrior(navButton(QStringLiteral("◀"), QStringLiteral("Anterior"), this)),
      BtnNext(navButton(QStringLiteral("▶"), QStringLiteral("Siguiente"), this)),
      BtnLast(navButton(QStringLiteral("▶|"), QStringLiteral("Último"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {BtnFirst, BtnPrior, BtnNext, BtnLast}) layout->addWidget(button);
    // Makes a click handler for one cursor method. Source and dataset are looked up at click time,
    // so the buttons need no rewiring when SetDataSource changes the source; without a dataset the
    // click does nothing.
    auto move = [this](void (TDataSet::*step)()) {
        return [this, step] {
            if (TDataSet* ds = source_ ? source_->DataSet() : nullptr) (ds->*step)();
        };
    };
    OnEvent(BtnFirst, &QToolButton::clicked, this, move(&TDataSet::First));
    OnEvent(BtnPrior, &QToolButton::clicked, this, move(&TDataSet::Prior));
    OnEvent(BtnNext, &QToolButton::clicked, this, move(&TDataSet::Next));
    OnEvent(BtnLast, &QToolButton::clicked, this, move(&TDataSet::Last));
    actualizar();
}

void TQNavegador::SetDataSource(TDataSource* source) {
    // Drops the connections from the old source; otherwise it would go on refreshing this widget,
    // and setting the same source twice would connect it twice.
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &TDataSource::DataChange, this, &TQNavegador::actualizar);
        connect(source_, &TDataSource::StateChange, this, &TQNavegador::actualizar);
    }
    actualizar();
}

TDataSource* TQNavegador::DataSource() const { return source_; }

void TQNavegador::SetFlat(bool flat) {
    for (QToolButton* button : {BtnFirst, BtnPrior, BtnNext, BtnLast}) button->setAutoRaise(flat);
}

void TQNavegador::actualizar() {
    const TDataSet* ds = source_ ? source_->DataSet() : nullptr;
    const bool rows = ds && ds->Active() && !ds->IsEmpty();
    // Rows count from 1. With 3 rows and the cursor on 1, only next and last are enabled; with a
    // single row all four are disabled.
    const int recNo = rows ? ds->RecNo() : 0;
    BtnFirst->setEnabled(rows && recNo > 1);
    BtnPrior->setEnabled(rows && recNo > 1);
    BtnNext->setEnabled(rows && recNo < ds->RecordCount());
    BtnLast->setEnabled(rows && recNo < ds->RecordCount());
}
