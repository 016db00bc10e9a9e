// The one place that builds the dataset layer's error messages (see DatabaseError.h).
#include "platform/data/DatabaseError.h"

void DatabaseError(const QString& message, const QString& componentName)
{
    if (componentName.isEmpty()) throw EDatabaseError(message);
    throw EDatabaseError(componentName + QStringLiteral(": ") + message);
}
