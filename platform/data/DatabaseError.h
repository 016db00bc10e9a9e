// The dataset layer's error: opening, moving or reading a dataset that cannot do what was asked
// (a field or parameter that does not exist, a closed dataset, a result lacking a persistent
// field). Messages are plain text and name the dataset first when it has a component name:
// "QryNmContr: Field 'cod_empl' not found". Raised by everything in platform/data; the UI
// dispatcher shows Message like any other Exception.
#pragma once

#include "platform/rtl/Exception.h"

#include <QString>

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// Raises EDatabaseError with message, prefixed by "<componentName>: " when the name is not empty.
[[noreturn]] void DatabaseError(const QString& message, const QString& componentName = {});
