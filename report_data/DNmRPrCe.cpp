// Creation, destruction and binding of the report's data module: the datasets and the report
// are built with the module (DNmRPrCeDatasets.cpp, DNmRPrCeReporte.cpp), the window binds them
// to its connection, and the concept list lives from creation to destruction.
#include "report_data/DNmRPrCe.h"

#include "host/framework/SClientDataSet.h"
#include "host/framework/SDCOMConnection.h"
#include "host/framework/TfrxDBDataset.h"
#include "platform/report/TfrxReport.h"
#include "report_data/ReportTexts.h"
#include "report_data/TrazaBases.h"

TDtmNmRPrCe* DtmNmRPrCe = nullptr;

TDtmNmRPrCe::TDtmNmRPrCe(QObject* owner) : QObject(owner), traza_(std::make_unique<TrazaBases>()) {
    setObjectName(QStringLiteral("DtmNmRPrCe"));
    crearDatasets();
    crearReporte();
    DataModuleCreate(this);
}

TDtmNmRPrCe::~TDtmNmRPrCe() {
    DataModuleDestroy(this);
}

void TDtmNmRPrCe::BindRemoteServer(SDCOMConnection* connection) {
    remoteServer_ = connection;
    for (SClientDataSet* dataset : {QryNmContr, QryNmPropa, QryNmBasPr, QryNmTProt, QryNmBepro, QryNmProto,
                                    QryNmMdeja, QryNmParco, QryTemporal, QryGnEmpre})
        dataset->SetRemoteServer(connection);
}

void TDtmNmRPrCe::DataModuleCreate(QObject* Sender) {
    liberarConceptos();
    gBoCargarTitulos = true;
}

void TDtmNmRPrCe::DataModuleDestroy(QObject* Sender) {
    liberarConceptos();
    LimpiarTextosReporte();
}

void TDtmNmRPrCe::liberarConceptos() {
    qDeleteAll(gLstConce);
    gLstConce.clear();
}
