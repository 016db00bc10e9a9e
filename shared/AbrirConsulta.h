// The shared unit's dataset opener: opens a provider dataset with parameter values given by
// position, and spares the server a request when the dataset is already open with the same
// values. Used by the report window (prototype and provision lists), by validation and by the
// loading of the prototype's concepts.
#pragma once

#include "platform/data/ClientDataSet.h"
#include "platform/rtl/Variant.h"

#include <QVector>

// Opens dataset with values[k] for parameter k (an Empty or Null value leaves the parameter's
// earlier value), converted by the parameter's declared type; skips the reopen when the dataset
// is open and ParametrosIguales holds. Either way an open, non-empty dataset ends on its first
// row. Raises Exception "No se ha asignado el parámetro <j+1> de la consulta <Name>" for the
// first input parameter without a value (the dataset stays closed), EVariantError for a value
// that does not convert (the dataset stays closed; earlier positions are assigned), EListError
// when there are more values than parameters (before anything changes), and whatever the
// server raises.
void AbrirConsulta(TClientDataSet* dataset, const QVector<Variant>& values);

// True when no reopen is needed: there are values, none is absent, and each equals (by
// variant equality, numbers by value) the current value of the parameter at its position.
bool ParametrosIguales(TClientDataSet* dataset, const QVector<Variant>& values);
