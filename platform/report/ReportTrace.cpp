// The trace of a run's printed rows, its stamp, and the comparison of two runs (see
// ReportTrace.h).
#include "platform/report/ReportTrace.h"

#include <QHash>

const TraceEntry* PreparedTrace::find(const QString& key) const {
    for (const TraceEntry& entry : entries)
        if (entry.key == key) return &entry;
    return nullptr;
}

QString PreparedStamp::value(const QString& name) const {
    for (const auto& [label, text] : values)
        if (label == name) return text;
    return {};
}

QString PreparedStamp::line() const {
    QStringList parts;
    for (const auto& [label, text] : shown) parts << label + QStringLiteral(": ") + text;
    return parts.join(QStringLiteral(" · "));
}

QString TraceComparison::text() const {
    QStringList lines = unchanged ? QStringList{QStringLiteral("Los datos no han cambiado.")} : differences;
    if (!source.isEmpty()) lines << source;
    return lines.join(u'\n');
}

namespace {

// "CESANTIAS: antes 1.234,50, ahora 1.300,00; OTROS: antes 11, ahora 33"; empty when the
// figures are the same. A figure only one of them has counts as empty in the other.
QString changedFigures(const TraceFigures& before, const TraceFigures& after) {
    auto textOf = [](const TraceFigures& figures, const QString& title) {
        for (const auto& [t, text] : figures)
            if (t == title) return text;
        return QString();
    };
    QStringList changes, titles;
    for (const auto& [title, text] : before) titles << title;
    for (const auto& [title, text] : after)
        if (!titles.contains(title)) titles << title;
    for (const QString& title : titles) {
        const QString old = textOf(before, title), now = textOf(after, title);
        auto shown = [](const QString& text) { return text.isEmpty() ? QStringLiteral("(vacío)") : text; };
        if (old != now) changes << QStringLiteral("%1: antes %2, ahora %3").arg(title, shown(old), shown(now));
    }
    return changes.join(QStringLiteral("; "));
}

}  // namespace

TraceComparison compareTraces(const PreparedStamp& savedStamp, const PreparedTrace& saved,
                              const PreparedStamp& freshStamp, const PreparedTrace& fresh) {
    TraceComparison result;
    const QString madeFrom = savedStamp.value(QStringLiteral("servidor")), readFrom = freshStamp.value(QStringLiteral("servidor"));
    if (madeFrom != readFrom)
        result.source = QStringLiteral("El informe se hizo con los datos de %1; esta verificación leyó los de %2.")
                            .arg(madeFrom.isEmpty() ? QStringLiteral("un servidor que no consta") : madeFrom, readFrom);
    if (savedStamp.digest == freshStamp.digest) return result;
    result.unchanged = false;
    QHash<QString, const TraceEntry*> now;
    for (const TraceEntry& entry : fresh.entries) now.insert(entry.key, &entry);
    for (const TraceEntry& old : saved.entries) {
        const TraceEntry* current = now.take(old.key);
        if (current == nullptr) {
            result.differences << QStringLiteral("%1: ya no aparece en el reporte").arg(old.caption);
        } else {
            // The figures are compared even when the row's own values are the same: a change of
            // the report's common data (its columns) moves them too.
            const QString figures = changedFigures(old.figures, current->figures);
            if (!figures.isEmpty())
                result.differences << QStringLiteral("%1: %2").arg(current->caption, figures);
            else if (current->digest != old.digest)
                result.differences << QStringLiteral("%1: sus datos cambiaron, no sus cifras").arg(current->caption);
        }
    }
    for (const TraceEntry& entry : fresh.entries)
        if (now.contains(entry.key)) result.differences << QStringLiteral("%1: nuevo en el reporte").arg(entry.caption);
    if (result.differences.isEmpty())
        result.differences << QStringLiteral("Cambiaron los datos comunes del reporte (los conceptos del prototipo)");
    return result;
}
