// Filling the report window and running the report without a screen for quorix-host.
#include "host/shell/BatchReport.h"

#include "host/framework/Application.h"
#include "host/framework/FormaReporte.h"
#include "host/framework/QSDBQbe.h"
#include "host/shell/BatchTargets.h"
#include "host/shell/HostOptions.h"
#include "host/shell/HostSession.h"
#include "platform/report/PreparedReport.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/SpinEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void printError(const QString& message) {
    std::fputs((message + '\n').toUtf8().constData(), stderr);
}

template <class T>
T* control(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw Exception(QString("the report window has no control %1").arg(name));
    return found;
}

// Month text 1..12 to the list's index; anything else selects nothing, which the window's
// validation refuses with its own message.
int monthIndex(const QString& month) {
    bool ok = false;
    const int value = month.trimmed().toInt(&ok);
    return ok && value >= 1 && value <= 12 ? value - 1 : -1;
}

void fillWindow(QWidget* window, const HostOptions& o) {
    control<QComboBox>(window, "CmbBoxMonth")->setCurrentIndex(monthIndex(o.month));
    control<TSpinEdit>(window, "SpnEdtYear")->SetText(o.year);
    control<QLineEdit>(window, "EdtCodProt")->setText(o.prototype);
    control<QLineEdit>(window, "EdtCodProv")->setText(o.provision);
}

// --verify: the saved report's run again, from its stamp, into a temporary prepared report,
// and the two compared.
int runBatchVerify(const HostOptions& o, const QString& password) {
    PreparedReport saved;
    QString error;
    if (!saved.open(o.verify, &error)) {
        printError(error);
        return 2;
    }
    const PreparedStamp& stamp = saved.stamp();
    if (stamp.empty()) {
        printError(QString("No se puede verificar %1: el informe no tiene el sello de su corrida (se guardó antes de que los informes lo llevaran)")
                       .arg(o.verify));
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        printError(QString("No hay carpeta temporal para leer otra vez los datos: %1").arg(folder.errorString()));
        return 1;
    }
    HostOptions again = o;
    again.verify.clear();
    again.company = stamp.value("empresa");
    again.month = stamp.value("mes");
    again.year = stamp.value("ano");
    again.prototype = stamp.value("prototipo");
    again.provision = stamp.value("provision");
    again.filters.clear();
    for (const auto& [name, value] : stamp.values)
        if (name == u"criterio") again.filters << value;
    again.saved = folder.filePath("verificacion.qxp");
    const int code = runBatchReport(again, password);
    if (code != 0) return code == 2 ? 1 : code;  // a criterion of the file that no longer reads

    PreparedReport fresh;
    if (!fresh.open(again.saved, &error)) {
        printError(error);
        return 1;
    }
    const TraceComparison comparison = compareReports(saved, fresh);
    std::fputs((comparison.text() + '\n').toUtf8().constData(), stdout);
    return comparison.unchanged ? 0 : 3;
}

}  // namespace

std::optional<QbeCriterion> parseBatchFilter(const QString& text, QString& error) {
    return qbeCriterionFromText(text, error);
}

int runBatchReport(const HostOptions& o, const QString& password) {
    if (!o.verify.isEmpty()) return runBatchVerify(o, password);
    // The query-by-example button holds the selection to the loaded company itself.
    QVector<QbeCriterion> criteria;
    for (const QString& text : o.filters) {
        QString error;
        const auto criterion = parseBatchFilter(text, error);
        if (!criterion) {
            printError(error);
            return 2;
        }
        criteria << *criterion;
    }
    // The files are written aside and put in place at the end: a failed run keeps the user's
    // files of those names as they were and leaves none of its own.
    BatchTargets files;
    QString refused;
    const QString database = o.protocol == QLatin1String("embedded") ? o.server : QString();
    const BatchTargets::Refusal refusal =
        files.prepare({o.pdf, o.xlsx, o.csv, o.trace, o.saved}, {{"--database", database}, {"--module", o.modulePath}}, refused);
    if (refusal != BatchTargets::Refusal::None) {
        printError(refused);
        return refusal == BatchTargets::Refusal::Usage ? 2 : 1;
    }
    // Every message a user would see in the error box, from the load on, goes to stderr.
    bool failed = false;
    Application()->SetErrorHandler([&failed, &files](const QString& message) {
        failed = true;
        printError(files.asTargets(message));
    });
    Application()->SetReportExportTargets(files.staged());

    HostSession session;
    QString error;
    bool started = false;
    Application()->Dispatch([&] { started = session.start(o, password, error); });
    if (!started && !error.isEmpty()) printError(error);
    if (!started || failed) return 1;
    auto* form = qobject_cast<TfrmFormaReporte*>(session.window());
    if (form == nullptr) {
        printError("the module's window is not a report form");
        return 1;
    }
    if (QString::number(Application()->Tag) != o.company.trimmed()) {
        printError(QString("company %1 is not among the companies of the server").arg(o.company));
        return 1;
    }
    const bool selected = Application()->Dispatch([&] {
        fillWindow(form, o);
        form->DBQbe1->QqueryCriteria(criteria);
    });
    if (selected) form->BitBtnPrelimin->click();  // runs the report handler through the dispatcher
    session.stop();
    if (failed) return 1;
    error = files.missing();
    if (error.isEmpty() && files.commit(error)) return 0;
    printError(error);
    return 1;
}
