// The report window at work on the embedded server: the live name look-ups of typed codes, the
// company change (company header, help links of the two captions and the arguments of the server
// call that finds them, the next look-up reloading for the new company), CodiUsua, and the
// employee query, held to the chosen company, whose typed values stay plain values.
#include "tests/module/ModuleFixture.h"

#include "host/framework/Application.h"
#include "host/framework/Components.h"
#include "host/framework/Globals.h"
#include "platform/data/wire/Transport.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/DBEdit.h"
#include "report_window/UNmRPrCe.h"

#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <memory>

using namespace fixture;

namespace {

class WindowBehaviour : public ::testing::Test {
protected:
    void SetUp() override {
        form = qobject_cast<TFrmNmRPrCe*>(load());
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override { unload(); }

    // Picks a company in the selector as a user does (the change runs through the dispatcher).
    void chooseCompany(int code) {
        ASSERT_TRUE(form->cmbEmpresa->SeleccionarCodigo(QString::number(code)));
        ASSERT_EQ(Application()->Tag, code);
    }

    // Rows of the employee selection after the query with these criteria.
    int selected(const QVector<QbeCriterion>& criteria) {
        form->DBQbe1->QqueryCriteria(criteria);
        return DtmNmRPrCe->QryNmContr->RecordCount();
    }

    // Contracts of every company in the test database.
    static int contracts() {
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "window-behaviour-count");
            db.setDatabaseName(database());
            EXPECT_TRUE(db.open());
            QSqlQuery q("SELECT COUNT(*) FROM nm_contr", db);
            if (q.next()) count = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase("window-behaviour-count");
        return count;
    }

    TFrmNmRPrCe* form = nullptr;
};

struct Typed {
    const char* name;
    const char* text;
    const char* shown;
};

// The server-method calls of one load, as sent (arguments before the server changed them).
struct MethodCall {
    QString method;
    QVector<Variant> args;
};
std::vector<MethodCall> gMethodCalls;

// Forwards to the embedded server and notes every method call.
class MethodSpy : public AppServer {
public:
    explicit MethodSpy(std::unique_ptr<AppServer> real) : real_(std::move(real)) {}
    Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                      const QVector<ParamValue>& params) override {
        return real_->getRecords(who, provider, commandText, params);
    }
    Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) override {
        gMethodCalls.push_back({method, args});
        return real_->invoke(who, method, args);
    }

private:
    std::unique_ptr<AppServer> real_;
};

// The protocol of a load whose server-method calls are noted in gMethodCalls.
QString spiedProtocol() {
    static const QString protocol = [] {
        const QString name = QStringLiteral("embedded-method-spy");
        registerTransport(name, [](const ConnectionTarget& target) -> std::unique_ptr<AppServer> {
            ConnectionTarget real = target;
            real.protocol = QStringLiteral("embedded");
            return std::make_unique<MethodSpy>(openTransport(real));
        });
        return name;
    }();
    return protocol;
}

// Types each case's text into codeEdit and expects its name (trimmed: names are fixed-width).
template <std::size_t N>
void expectNames(QLineEdit* codeEdit, const QLineEdit* nameEdit, const Typed (&cases)[N]) {
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.name);
        codeEdit->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(nameEdit->text().trimmed(), QString::fromUtf8(c.shown));
    }
}

}  // namespace

TEST_F(WindowBehaviour, TypedPrototypeCodeShowsItsNameOrNothing) {
    const Typed cases[] = {
        {"existing prototype", "1", "BASE CESANTIAS E INTERESES"},
        {"another one", "3", "BASE APORTES PARAFISCALES"},
        {"a letter added", "3a", ""},
        {"not a base prototype", "9", ""},
        {"another company's only", "77", ""},
        {"beyond 16 bits (would wrap to 1)", "65537", ""},
        {"negative beyond 16 bits", "-65535", ""},
        {"deleted", "", ""},
    };
    expectNames(form->EdtCodProt, form->EdtNomProt, cases);
}

TEST_F(WindowBehaviour, TypedProvisionCodeShowsItsNameOrNothing) {
    const Typed cases[] = {
        {"existing provision", "5", "APORTES PARAFISCALES (CAJA, SENA, ICBF)"},
        {"a letter", "x", ""},
        {"unknown code", "99", ""},
        {"existing again", "1", "CESANTIAS"},
        {"deleted", "", ""},
    };
    expectNames(form->EdtCodProv, form->EdtNomProv, cases);
}

TEST_F(WindowBehaviour, FoundCodeStaysCurrentForTheHiddenDataAwareEdit) {
    form->EdtCodProt->setText("2");
    EXPECT_EQ(form->DBEdit1->text(), "2");
    form->EdtCodProt->setText("2z");  // not found: the dataset stays where it was
    EXPECT_EQ(form->DBEdit1->text(), "2");
    form->EdtCodProv->setText("4");
    EXPECT_EQ(form->DBEdit2->text(), "4");
}

TEST_F(WindowBehaviour, AfterACompanyChangeTheNextKeystrokeReloadsForTheNewCompany) {
    form->EdtCodProt->setText("77");
    EXPECT_EQ(form->EdtNomProt->text(), "");
    chooseCompany(kOtraEmpresa);
    form->EdtCodProt->setText("7");
    form->EdtCodProt->setText("77");
    EXPECT_EQ(form->EdtNomProt->text().trimmed(), "Solo de la empresa dos");
    EXPECT_EQ(DtmNmRPrCe->QryNmTProt->FieldByName("cod_empr")->Value(), Variant(kOtraEmpresa));
    chooseCompany(kEmpresa);
    form->EdtCodProt->setText("7");
    EXPECT_EQ(form->EdtNomProt->text(), "");
}

TEST_F(WindowBehaviour, CompanyChangeReloadsTheHeaderAndWiresBothHelpLabels) {
    TClientDataSet* header = DtmNmRPrCe->QryGnEmpre;
    ASSERT_TRUE(header->Active()) << "the first company change ran when the window started";
    EXPECT_EQ(header->FieldByName("NOM_EMPR")->AsString().trimmed(), "INDUSTRIAS ANDINAS S.A.S.");
    EXPECT_EQ(form->QInfoAyuda1->Enlace(form->Label4), QUrl(kAyudaPrototipos));
    EXPECT_EQ(form->QInfoAyuda1->Enlace(form->Label2), QUrl(kAyudaProvisiones));
    EXPECT_EQ(form->QInfoAyuda1->Campo(form->Label4), "cod_prot");
    EXPECT_EQ(form->QInfoAyuda1->Llave(form->Label4), "COD_PROT");
    EXPECT_EQ(form->QInfoAyuda1->Campo(form->Label2), "cod_prov");
    EXPECT_EQ(form->QInfoAyuda1->Llave(form->Label2), "COD_PROV");

    chooseCompany(kOtraEmpresa);
    EXPECT_EQ(header->FieldByName("NOM_EMPR")->AsString().trimmed(), "SERVICIOS DEL CARIBE LTDA.");
    EXPECT_EQ(gStCodiEmpr, QString::number(kOtraEmpresa));
    EXPECT_EQ(form->QInfoAyuda1->Enlace(form->Label4), QUrl(kAyudaPrototipos));
}

// The help links are asked for with the two program codes, the session's text and the two
// framework variables by reference; what the server leaves in those stays in the globals.
TEST(WindowCompanyChange, AsksForTheHelpLinksWithTheSessionsTexts) {
    const QString codiUsua = gStCodiUsua, passUsua = gStPassUsua, tipoUsuario = gStTipoUsuario;
    gStCodiUsua = QStringLiteral("usuario");
    gStPassUsua = QStringLiteral("clave");
    gStTipoUsuario = QStringLiteral("T");
    gMethodCalls.clear();
    LoadArgs args;
    args.protocolo = spiedProtocol();
    load(args);

    ASSERT_EQ(gMethodCalls.size(), 1u) << "one call, at the first company change";
    const MethodCall& call = gMethodCalls.front();
    EXPECT_EQ(call.method, "BuscarPathProgramaArreglo");
    ASSERT_EQ(call.args.size(), 5);
    ASSERT_TRUE(call.args[0].isArray());
    EXPECT_EQ(call.args[0].elements(), QVector<Variant>{Variant(QStringLiteral("\"QNmTprot\",\"QNmBepro\""))});
    EXPECT_EQ(call.args[1].toString(), QString("usuario clave %1T").arg(kEmpresa));
    EXPECT_EQ(call.args[2].toString(), "T");
    EXPECT_EQ(call.args[3].toString(), "usuario");
    EXPECT_TRUE(call.args[4].isEmpty());
    EXPECT_EQ(gStCodiUsua, "demo") << "the server's user code stays in the framework";
    EXPECT_EQ(gStTipoUsuario, "A");

    unload();
    gStCodiUsua = codiUsua;
    gStPassUsua = passUsua;
    gStTipoUsuario = tipoUsuario;
}

TEST_F(WindowBehaviour, CodiUsuaIsTheSessionsUserCode) {
    EXPECT_FALSE(gStCodiUsua.isEmpty());
    EXPECT_EQ(form->CodiUsua(), gStCodiUsua);
}

TEST_F(WindowBehaviour, QueryValuesWithQuotesSemicolonsAndKeywordsArePlainValues) {
    const int all = selected({});
    ASSERT_GT(all, 1);
    struct Case {
        const char* name;
        QbeCriterion criterion;
        int rows;
    };
    const Case cases[] = {
        {"the name with a quote and a semicolon", {"nom_empl", QbeOperator::Equal, kNombreConComilla, {}}, 1},
        {"quote that would widen the condition", {"nom_empl", QbeOperator::Equal, "x' OR '1'='1", {}}, 0},
        {"statement after a semicolon", {"nom_empl", QbeOperator::Equal, "x'; DELETE FROM nm_contr; --", {}}, 0},
        {"keywords in a prefix", {"nom_empl", QbeOperator::BeginsWith, "' UNION SELECT * FROM sg_usuar --", {}}, 0},
        {"list item with a quote", {"nom_empl", QbeOperator::InList, "\"x') OR ('1'='1\"", {}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selected({c.criterion}), c.rows);
    }
    EXPECT_EQ(selected({}), all) << "nothing was deleted";
}

TEST_F(WindowBehaviour, TheSelectionHoldsTheChosenCompanysContractsOnly) {
    chooseCompany(kEmpresa);
    const int first = selected({});
    EXPECT_EQ(selected({{"cod_empr", QbeOperator::Equal, QString::number(kOtraEmpresa), {}}}), 0);
    chooseCompany(kOtraEmpresa);
    const int second = selected({});
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_EQ(first + second, contracts());
}
