// How values meet field types inside the dataset layer: the family of a type (for checking a
// provider's column against a persistent field), reading a stored value in a field's own type,
// and the default text form of a value. Internal to platform/data (fields, datasets,
// parameters).
#pragma once

#include "platform/data/wire/FieldType.h"
#include "platform/rtl/Variant.h"

#include <QString>

enum class FieldFamily { Unknown, Integer, Float, Date, Text, Boolean, Blob };

FieldFamily fieldFamily(TFieldType type);
// Whether a provider column of type actual can feed a persistent field of type expected:
// numbers, dates and Booleans among themselves, texts among themselves, blobs and memos;
// ftUnknown on either side always.
bool fieldTypesCompatible(TFieldType expected, TFieldType actual);

// The value in the kind that belongs to type (a SmallInt variant for ftSmallint...). Raises
// EVariantError when it has no such form, or when an integer does not fit the type. Null and
// Empty come back as they are; ftUnknown keeps the value.
Variant convertToFieldType(const Variant& value, TFieldType type);

// The default text form of a value of a field of this type: numbers in the general form,
// dates by DateTimeToStr (also a plain number in a date field), Booleans "True" / "False",
// texts unchanged, Null and blobs "".
QString fieldValueText(const Variant& value, TFieldType type);
