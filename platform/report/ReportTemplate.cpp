// Building and looking up the parts of a report template.
#include "platform/report/ReportTemplate.h"

// Each object has its own heap allocation, so the returned reference stays valid when later
// additions make the vector reallocate.
ReportObject& ReportBand::addText(const QString& name, QRectF rectMm, const QString& text) {
    objects.push_back(std::make_unique<ReportObject>(ReportObject::Text, name, rectMm));
    objects.back()->setText(text);
    return *objects.back();
}

// Only the dataset and field names are stored here; neither is checked, so a misspelt one goes
// unnoticed at this point.
ReportObject& ReportBand::addPicture(const QString& name, QRectF rectMm, const QString& dataset, const QString& field) {
    objects.push_back(std::make_unique<ReportObject>(ReportObject::Picture, name, rectMm));
    objects.back()->datasetName = dataset;
    objects.back()->fieldName = field;
    return *objects.back();
}

// Names are not kept unique when objects are added: with duplicates the first one added wins, and
// the match is case-sensitive.
ReportObject* ReportBand::findObject(const QString& name) {
    for (auto& object : objects)
        if (object->name == name) return object.get();
    return nullptr;
}

void ReportVariables::declare(const QString& category, const QStringList& names) {
    // The set answers contains() across all categories; a name declared twice is held once here
    // but twice in the category lists.
    for (const QString& name : names) names_.insert(name);
    for (Category& existing : categories_) {
        if (existing.name == category) {
            existing.variables += names;
            return;
        }
    }
    categories_.push_back({category, names});
}

bool ReportVariables::contains(const QString& name) const { return names_.contains(name); }

ReportBand& ReportTemplate::addBand(BandKind kind, const QString& name, double heightMm) {
    bands_.push_back(std::make_unique<ReportBand>(kind, name, heightMm));
    return *bands_.back();
}

// The result is nullptr for an unknown name, so callers must test it.
ReportBand* ReportTemplate::FindBand(const QString& name) {
    for (auto& band : bands_)
        if (band->name == name) return band.get();
    return nullptr;
}

// The pointers are borrowed: the template keeps ownership, and they must not outlive it.
std::vector<ReportBand*> ReportTemplate::bands(BandKind kind) const {
    std::vector<ReportBand*> result;
    for (const auto& band : bands_)
        if (band->kind == kind) result.push_back(band.get());
    return result;
}
