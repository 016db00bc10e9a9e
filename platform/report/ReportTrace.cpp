// The trace of a run's printed rows, its stamp, and the comparison of two runs (see
// ReportTrace.h).
#include "platform/report/ReportTrace.h"

#include <QHash>

// Packs each row's explanation into one flat row of variants, reads it back by position, and
// compares the explanations of two runs. push_back and operator[] share a fixed layout with no
// markers in the row, so a change to one must be made in the other. Lookups read a single cell
// through key() and unpack a whole entry only when it is wanted. compareTraces lets the stamps'
// digests decide first; only when they differ does it pair entries by key, and
// TraceComparison::text turns the outcome into lines for the reader.
TraceEntries::TraceEntries(std::initializer_list<TraceEntry> entries) {
    for (const TraceEntry& entry : entries) push_back(entry);
}

void TraceEntries::push_back(const TraceEntry& entry) {
    // The figure count at position 5 is what separates figures from notes, since both are stored
    // as plain texts after it. Two figures and one note give 6 + 4 + 1 = 11 values: the figures at
    // 6 to 9, the note at 10.
    QVector<Variant> values{entry.key, entry.caption, Variant(entry.firstLine), Variant(entry.lineCount),
                            Variant::fromBytes(entry.digest), Variant(int(entry.figures.size()))};
    values.reserve(values.size() + qsizetype(entry.figures.size()) * 2 + entry.notes.size());
    for (const auto& [title, text] : entry.figures) values << title << text;
    for (const QString& note : entry.notes) values << note;
    rows_.append(values);
}

TraceEntry TraceEntries::operator[](size_t index) const {
    // Every call unpacks the row again and returns a new entry, so loops that need only the key
    // should use key(). QVector::value gives a default Variant past the end, so a short row does
    // not read out of range.
    const QVector<Variant> values = rows_.row(qsizetype(index));
    TraceEntry entry;
    entry.key = values.value(0).toString();
    entry.caption = values.value(1).toString();
    entry.firstLine = values.value(2).toInt32();
    entry.lineCount = values.value(3).toInt32();
    entry.digest = values.value(4).toBytes();
    const qsizetype figures = values.value(5).toInt32();
    qsizetype i = 6;
    // Both the count and the row's length bound the loop. With a count of 3 but 9 values, only the
    // pair at 6 and 7 is read, and the value at 8 falls through to the notes.
    for (qsizetype f = 0; f < figures && i + 1 < values.size(); ++f, i += 2)
        entry.figures.emplace_back(values[i].toString(), values[i + 1].toString());
    for (; i < values.size(); ++i) entry.notes << values[i].toString();
    return entry;
}

QString TraceEntries::key(size_t index) const { return rows_.at(qsizetype(index), 0).toString(); }

std::optional<TraceEntry> PreparedTrace::find(const QString& key) const {
    // A linear scan in print order that unpacks only the entry it returns; if a key is repeated,
    // the first one wins.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries.key(i) == key) return entries[i];
    return std::nullopt;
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
    // Differences are ignored while unchanged is true, but the source line is added in both cases,
    // so equal data read from another server still says so.
    QStringList lines = unchanged ? QStringList{QStringLiteral("Los datos no han cambiado.")} : differences;
    if (!source.isEmpty()) lines << source;
    return lines.join(u'\n');
}

namespace {

// "CESANTIAS: antes 1.234,50, ahora 1.300,00; OTROS: antes 11, ahora 33"; empty when the
// figures are the same. A figure only one of them has counts as empty in the other.
QString changedFigures(const TraceFigures& before, const TraceFigures& after) {
    // A missing title and an empty text both give an empty string, so a column that appears with
    // nothing printed in it does not count as a change.
    auto textOf = [](const TraceFigures& figures, const QString& title) {
        for (const auto& [t, text] : figures)
            if (t == title) return text;
        return QString();
    };
    QStringList changes, titles;
    // Titles keep the old row's order, with the new ones after them: A, B before and B, C after
    // are compared as A, B, C.
    for (const auto& [title, text] : before) titles << title;
    for (const auto& [title, text] : after)
        if (!titles.contains(title)) titles << title;
    for (const QString& title : titles) {
        const QString old = textOf(before, title), now = textOf(after, title);
        auto shown = [](const QString& text) { return text.isEmpty() ? QStringLiteral("(vacío)") : text; };
        // The three texts go in one arg call because it replaces all the places in a single pass;
        // chained calls would also replace a "%2" that came inside a title or a figure.
        if (old != now) changes << QStringLiteral("%1: antes %2, ahora %3").arg(title, shown(old), shown(now));
    }
    return changes.join(QStringLiteral("; "));
}

}  // namespace

TraceComparison compareTraces(const PreparedStamp& savedStamp, const PreparedTrace& saved,
                              const PreparedStamp& freshStamp, const PreparedTrace& fresh) {
    TraceComparison result;
    // The servers are compared before the digests so that the early return below still carries the
    // source line.
    const QString madeFrom = savedStamp.value(QStringLiteral("servidor")), readFrom = freshStamp.value(QStringLiteral("servidor"));
    if (madeFrom != readFrom)
        result.source = QStringLiteral("El informe se hizo con los datos de %1; esta verificación leyó los de %2.")
                            .arg(madeFrom.isEmpty() ? QStringLiteral("un servidor que no consta") : madeFrom, readFrom);
    if (savedStamp.digest == freshStamp.digest) return result;
    result.unchanged = false;
    QHash<QString, size_t> now;  // the fresh entries not yet matched, by key
    for (size_t i = 0; i < fresh.entries.size(); ++i) now.insert(fresh.entries.key(i), i);
    for (const TraceEntry& old : saved.entries) {
        const auto found = now.constFind(old.key);
        const std::optional<TraceEntry> current =
            found == now.constEnd() ? std::nullopt : std::optional<TraceEntry>(fresh.entries[*found]);
        // The entry has already been copied into current, because erasing invalidates found. What
        // is left in the hash at the end of the loop are the keys the saved run did not have.
        if (found != now.constEnd()) now.erase(found);
        if (!current) {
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
    // Walks the fresh entries instead of the hash, whose order is arbitrary, so that added rows
    // are listed in print order.
    for (size_t i = 0; i < fresh.entries.size(); ++i)
        if (now.contains(fresh.entries.key(i)))
            result.differences << QStringLiteral("%1: nuevo en el reporte").arg(fresh.entries[i].caption);
    // Here the digests differ but no row explains it, so this line keeps a changed result from
    // having an empty list.
    if (result.differences.isEmpty())
        result.differences << QStringLiteral("Cambiaron los datos comunes del reporte (los conceptos del prototipo)");
    return result;
}
