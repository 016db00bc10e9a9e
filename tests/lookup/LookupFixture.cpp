// The lookup tests' database, recording transport, dialog lifecycle and modal-loop driver
// (see LookupFixture.h).
#include "tests/lookup/LookupFixture.h"

#include "host/framework/Application.h"
#include "host/framework/Components.h"
#include "lookup/MensajeCaptura.h"
#include "platform/data/wire/Transport.h"
#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"
#include "server/LocalAppServer.h"
#include "server/demo/DemoData.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kUsuario = QStringLiteral("prueba");
const QString kClave = QStringLiteral("clave-prueba");

// Shared by the whole process: the transport's servers append here, and both the fixture's
// accessor and PeticionesRegistradas return this same vector, so a test has to clear it before
// counting requests.
std::vector<Peticion> gPeticiones;

// Forwards to the embedded server and notes every provider request.
class EspiaAppServer : public AppServer {
public:
    explicit EspiaAppServer(std::unique_ptr<AppServer> real) : real_(std::move(real)) {}
    Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                      const QVector<ParamValue>& params) override {
        // Noted before forwarding, so a request the server answers with an exception is still
        // recorded. Calls through invoke are passed on unrecorded.
        gPeticiones.push_back({provider, commandText});
        return real_->getRecords(who, provider, commandText, params);
    }
    Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) override {
        return real_->invoke(who, method, args);
    }

private:
    std::unique_ptr<AppServer> real_;
};

// Throws with the statement and the driver's message, so a broken fixture statement stops the
// build of the database instead of surfacing later as a wrong row count.
void ejecutar(QSqlQuery& q, const QString& sql) {
    if (!q.exec(sql)) throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
}

// The fixture database is built once per process; tests only read it.
const QString& rutaBase() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("lookup.sqlite"));
        CrearBaseLookup(p);
        return p;
    }();
    return path;
}

}  // namespace

void RegistrarTransporteEspia() {
    registerTransport(QStringLiteral("lookup-spy"), [](const ConnectionTarget& target) -> std::unique_ptr<AppServer> {
        ConnectionTarget real = target;
        // Only the protocol changes; the copy keeps the path and the rest of the target. Left as
        // "lookup-spy", openTransport would come back to this factory without end.
        real.protocol = QStringLiteral("embedded");
        return std::make_unique<EspiaAppServer>(openTransport(real));
    });
}

void CrearBaseLookup(const QString& path) {
    LocalServerOptions options;
    options.createIfMissing = true;
    { LocalAppServer server(path, options); }  // creates the file and its schema
    SqlConnection owner(DatabaseTarget::parse(path), ConnectionRole::Owner);
    setUser(owner, kUsuario, kClave, QStringLiteral("A"));
    QSqlQuery q(owner.db());
    // Seven rows, of which consultaPrototipos matches five: 1, 2, 3, 12 and 20. Code 7 drops out
    // by its kind and the last row by its company, so tests that count rows depend on this list.
    ejecutar(q, QStringLiteral("INSERT INTO nm_tprot (cod_empr, cod_prot, nom_prot, tip_prot) VALUES "
                               "(1, 1, 'Básico', 'B'), (1, 2, 'Salario integral', 'B'), (1, 3, 'salud y pensión', 'B'),"
                               "(1, 12, 'Transporte', 'B'), (1, 20, 'Vacaciones', 'B'), (1, 7, 'Nómina base', 'N'),"
                               "(2, 1, 'Otra empresa', 'B')"));
    ejecutar(q, QStringLiteral("INSERT INTO nm_bepro (cod_empr, cod_prov, nom_prov, ind_prov) VALUES "
                               "(1, 5, 'Cesantías', 'P'), (1, 6, 'Prima de servicios', 'P')"));
}

// Works on its own copy and strips only trailing spaces: " ab  " becomes " ab", and a text of
// blanks alone becomes empty.
QStringList SinRelleno(QStringList texts) {
    for (QString& text : texts)
        while (text.endsWith(u' ')) text.chop(1);
    return texts;
}

QString BaseDemo() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("demo.sqlite"));
        SqlConnection connection(DatabaseTarget::parse(p), ConnectionRole::Owner, true);
        DemoOptions options;
        options.contracts = 20;
        options.months = 2;
        buildDemoData(connection, options);
        return p;
    }();
    return path;
}

std::vector<Peticion>& PeticionesRegistradas() { return gPeticiones; }

std::vector<Peticion>& LookupTest::peticiones() { return gPeticiones; }

void LookupTest::SetUp() {
    path_ = rutaBase();
    peticiones().clear();
    conexion_ = std::make_unique<SDCOMConnection>();
    ConnectionTarget target;
    target.protocol = QStringLiteral("lookup-spy");
    target.server = path_;
    conexion_->SetTarget(target);
    conexion_->SetCredentials({kUsuario, kClave});
    // This handler and the next capture the fixture, so TearDown has to replace both before the
    // object goes away.
    SetReceptorMensajesCaptura([this](const QString& m) { mensajes_.append(m); });
    Application()->SetErrorHandler([this](const QString& m) { errores_.append(m); });
    Application()->Tag = 1;
    gStBusqueda.clear();
    Captura = new TCaptura();
}

void LookupTest::TearDown() {
    // The timers that alMostrarse ties to the dialog end with it, so none fires into the next
    // test. The connection is released last, after the dialog that ran its lookups.
    delete Captura;
    Captura = nullptr;
    gSlTitulos = nullptr;
    SetReceptorMensajesCaptura({});
    Application()->SetErrorHandler({});
    conexion_.reset();
}

// Call it before starting the lookup, which blocks in the modal loop until the dialog closes. A
// timer polls every 5 ms until the dialog is visible.
void LookupTest::alMostrarse(std::function<void()> pasos) {
    // Tells this call's watchdog from later ones. With two lookups in one test, the first watchdog
    // holds 1; if it fires while the second dialog is open it finds 2 and leaves that dialog
    // alone.
    const int generacion = ++generacion_;
    auto* espera = new QTimer(Captura);
    espera->setInterval(5);
    QObject::connect(espera, &QTimer::timeout, Captura, [this, espera, pasos, generacion] {
        if (!Captura->isVisible()) return;
        // Stopped before the steps run, because steps that process events would otherwise let the
        // timer fire again and repeat them. Deletion is deferred since this code runs inside the
        // timer's own signal.
        espera->stop();
        espera->deleteLater();
        pasos();
        // Counts its four seconds from the end of the steps, so it catches a dialog left open but
        // not steps that never return.
        QTimer::singleShot(4000, Captura, [this, generacion] {
            if (generacion_ != generacion || !Captura->isVisible()) return;
            ADD_FAILURE() << "the dialog was left open";
            Captura->reject();
        });
    });
    espera->start();
}

QStringList LookupTest::consultaPrototipos() {
    return {QStringLiteral("select cod_prot, nom_prot from nm_tprot"), QStringLiteral("where cod_empr = 1"),
            QStringLiteral("  and tip_prot = 'B'")};
}

bool LookupTest::buscarPrototipo(QStringList& valores, const QStringList& titulos, const QStringList& variables) {
    return EjecutarCaptura(conexion_.get(), consultaPrototipos(), variables, valores, titulos,
                           QStringLiteral(" Lista de Prototipos"));
}

QString LookupTest::actual(const char* field) { return Captura->CdsTmp->FieldByName(QString::fromLatin1(field))->AsString(); }

// The key code is upper case while the text keeps the typed case: 'b' goes out as Key_B with the
// text "b".
void LookupTest::teclear(const QString& text) {
    // One key press per character; Qt's key codes of Latin-1 letters are their upper-case codes.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, Captura->edtBusqueda, Qt::Key(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
}

void LookupTest::siguienteCampo() { QTest::keyClick(Captura->CmbCampos, Qt::Key_Down); }

void LookupTest::dobleClicFila(int row) {
    QAbstractItemModel* model = Captura->DBGrid1->model();
    // visualRect answers in viewport coordinates, which is why the double click goes to the
    // viewport and not to the grid itself. The row has to be scrolled into view for the point to
    // hit it.
    const QPoint centro = Captura->DBGrid1->visualRect(model->index(row, 0)).center();
    QTest::mouseDClick(Captura->DBGrid1->viewport(), Qt::LeftButton, Qt::NoModifier, centro);
}
