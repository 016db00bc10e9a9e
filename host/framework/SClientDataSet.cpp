// The host's remote dataset component (see SClientDataSet.h).
#include "host/framework/SClientDataSet.h"

#include <QRegularExpression>

// Converts between the single command text and a list of SQL lines.
SClientDataSet::SClientDataSet(QObject* owner) : TClientDataSet(owner) {}

QStringList SClientDataSet::SQL() const
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = CommandText().split(lineEnd);
    // SetSQL ends "a", "b" as "a\r\nb\r\n", which splits into "a", "b" and ""; dropping that last
    // piece restores two lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void SClientDataSet::SetSQL(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    SetCommandText(text);
}
