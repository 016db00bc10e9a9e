// Every component class of the host's component package, for units that use several.
#pragma once

#include "host/framework/QInfoAyuda.h"
#include "host/framework/QNavegador.h"
#include "host/framework/QNotas.h"
#include "host/framework/QPField.h"
#include "host/framework/QSDBQbe.h"
#include "host/framework/QsCmbCodigo.h"
#include "host/framework/QuorixDBgrid.h"
#include "host/framework/SClientDataSet.h"
#include "host/framework/SDCOMConnection.h"
#include "platform/ui/SpinEdit.h"
