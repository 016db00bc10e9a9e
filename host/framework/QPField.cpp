// The lookup button (see QPField.h).
#include "host/framework/QPField.h"

TQPField::TQPField(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}
