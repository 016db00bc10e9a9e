// The remote connection: late-bound server methods whose by-reference arguments come back
// changed, and failures that name what failed, never show the password and leave the connection
// usable once the cause is gone. The real in-process server throughout; a tiny server of the
// test's own only for the faults the real one never produces (a message that quotes the
// password, a foreign exception, a dropped connection in mid-call).
#include "platform/data/wire/Transport.h"
#include "tests/data/ServerFixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// Arguments of BuscarPathProgramaArreglo as the report window sends them.
QVector<Variant> helpLinkArgs()
{
    // The two requested names travel as one quoted, comma-separated string inside a one-element
    // array. "X" and "antes" are placeholders that differ from the expected "A" and "demo", so a
    // server that left those slots alone would be noticed; the last slot starts empty and comes
    // back as an array.
    return {Variant::array({Variant(QStringLiteral("\"QNmTprot\",\"QNmBepro\""))}),
            Variant(QStringLiteral("demo demo 1A")), Variant(QStringLiteral("X")), Variant(QStringLiteral("antes")), Variant()};
}

// Arguments of PNmDiasTrabajados for a period; calendar "C" or "R".
QVector<Variant> workedDaysArgs(TDateTime from, TDateTime to, const QString& calendar = QStringLiteral("C"))
{
    // Period, calendar and the remaining inputs all go in the first argument, an array of seven.
    // The second slot receives the result array and the third the error text, which is why it
    // starts as an empty string.
    return {Variant::array({Variant::fromDate(from), Variant::fromDate(to), Variant(calendar), Variant(QStringLiteral("N")),
                            Variant(QStringLiteral("S")), Variant(0.0), Variant(0.0)}),
            Variant(), Variant(QString())};
}

TEST_F(ServerTest, HelpLinksComeBackInTheByReferenceArguments)
{
    QVector<Variant> args = helpLinkArgs();
    // The call writes into args, so a copy taken beforehand is the only way to tell that the first
    // two arguments came back unchanged.
    const QVector<Variant> sent = args;
    connection_->AppServerCall(QStringLiteral("BuscarPathProgramaArreglo"), args);
    ASSERT_EQ(args.size(), 5);
    EXPECT_EQ(args[0], sent[0]);
    EXPECT_EQ(args[1], sent[1]);
    EXPECT_EQ(args[2].toString(), QStringLiteral("A"));     // the user's type
    EXPECT_EQ(args[3].toString(), QStringLiteral("demo"));  // the user's code
    ASSERT_TRUE(args[4].isArray());
    ASSERT_EQ(args[4].elements().size(), 1);
    const QString links = args[4].elements()[0].toString();
    EXPECT_TRUE(links.contains(QStringLiteral("prototipos"))) << links.toStdString();
    // indexOf gives -1 for a missing text, so this also fails when "provisiones" is absent; the
    // check above has already established that "prototipos" is there.
    EXPECT_LT(links.indexOf(QStringLiteral("prototipos")), links.indexOf(QStringLiteral("provisiones")));
}

TEST_F(ServerTest, WorkedDaysComeBackAsAnArrayWithTheErrorTextBeside)
{
    QVector<Variant> january = workedDaysArgs(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31));
    connection_->AppServerCall(QStringLiteral("PNmDiasTrabajados"), january);
    ASSERT_TRUE(january[1].isArray());
    // 1 to 31 January spans 31 calendar days, yet calendar "C" yields 30.
    EXPECT_EQ(january[1].elements().at(0).toDouble(), 30.0);
    EXPECT_EQ(january[2].toString(), QString());

    QVector<Variant> unknownCalendar = workedDaysArgs(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 31), QStringLiteral("Z"));
    connection_->AppServerCall(QStringLiteral("PNmDiasTrabajados"), unknownCalendar);
    ASSERT_TRUE(unknownCalendar[1].isArray());  // also when the server reports an error
    EXPECT_FALSE(unknownCalendar[2].toString().isEmpty());
}

TEST_F(ServerTest, UnknownMethodOrWrongArgumentCountNamesTheMethod)
{
    QVector<Variant> none;
    try {
        connection_->AppServerCall(QStringLiteral("PNmNoExiste"), none);
        // FAIL leaves the test at once; without it a call that wrongly succeeds would skip the
        // handler and pass unnoticed.
        FAIL();
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::NotFound);
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("Error al llamar al método PNmNoExiste: "))) << e.what();
    }
    // The method exists but takes three arguments, as workedDaysArgs builds them, so the refusal
    // is BadRequest and not NotFound.
    QVector<Variant> one{Variant()};
    try {
        connection_->AppServerCall(QStringLiteral("PNmDiasTrabajados"), one);
        FAIL();
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::BadRequest);
    }
    QVector<Variant> args = helpLinkArgs();
    // Neither refusal may spoil the connection: a correct call on the same object still goes
    // through.
    EXPECT_NO_THROW(connection_->AppServerCall(QStringLiteral("BuscarPathProgramaArreglo"), args));
}

struct CredentialCase {
    // Also becomes the suffix of the generated test name, so it must be unique and hold no blanks
    // or punctuation.
    const char* name;
    Credentials who;
};
void PrintTo(const CredentialCase& c, std::ostream* out) { *out << c.name; }

class CredentialsTest : public ServerTest, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(CredentialsTest, AreRefusedWithOneMessageWithoutThePassword)
{
    const Credentials who = GetParam().who;
    connection_->SetCredentials(who);
    auto companies = dataSet(QStringLiteral("DtsGnEmpre"), QStringLiteral("QryGnEmpre"));
    companies->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
    try {
        companies->Open();
        FAIL() << "opened with a bad login";
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::Unauthorized);
        // The text is identical in all three cases, so it doesn't reveal whether the user or the
        // password was wrong.
        EXPECT_EQ(e.Message, QStringLiteral("Error al abrir el proveedor DtsGnEmpre: Usuario o contraseña no válidos"));
        // Every string contains the empty string, so without this guard the EmptyPassword case
        // would fail whatever the message said.
        if (!who.password.isEmpty()) {
            EXPECT_FALSE(e.Message.contains(who.password));
        }
    }
    QVector<Variant> args = helpLinkArgs();
    EXPECT_THROW(connection_->AppServerCall(QStringLiteral("BuscarPathProgramaArreglo"), args), AppServerError);

    // Connection and dataset are the ones that just failed; only the credentials change, and the
    // parameter created earlier still applies.
    connection_->SetCredentials(demoUser());
    companies->Open();
    EXPECT_EQ(companies->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CredentialsTest,
                         ::testing::Values(CredentialCase{"WrongPassword", {"demo", "secreto-equivocado"}},
                                           CredentialCase{"UnknownUser", {"nadie", "demo"}},
                                           CredentialCase{"EmptyPassword", {"demo", ""}}),
                         [](const ::testing::TestParamInfo<CredentialCase>& info) { return std::string(info.param.name); });

TEST_F(ServerTest, MissingDatabaseIsUnavailableUntilItIsThere)
{
    if (overHttp() || onPostgreSQL()) GTEST_SKIP() << "needs the in-process server on a SQLite file; the server tests stop and restart the others";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("later.sqlite"));
    connection_->SetTarget(embeddedTarget(path));
    auto prototypes = dataSet(QStringLiteral("DtsPNmTProt"), QStringLiteral("QryNmTProt"));
    prototypes->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("codempr")).SetAsSmallInt(1);
    // The second attempt must fail exactly like the first, which rules out that the first left
    // something at the path that then passes for a database.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            prototypes->Open();
            FAIL() << "opened a database that is not there";
        } catch (const AppServerError& e) {
            EXPECT_EQ(e.kind, AppServerErrorKind::Unavailable);
            EXPECT_TRUE(e.Message.startsWith(QStringLiteral("Error al abrir el proveedor DtsPNmTProt: "))) << e.what();
        }
        EXPECT_FALSE(connection_->Connected());
    }
    // Needs the sqlite3 command-line tool on the PATH; execute returns a negative number when it
    // can't be started, so that also stops the test here. The inner quotes keep a path with blanks
    // in one piece.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sqlite3"), {serverDatabase(), QStringLiteral(".backup \"%1\"").arg(path)}), 0);
    // Nothing is reset in between: opening the same dataset again is enough to make the connection
    // try anew.
    prototypes->Open();
    EXPECT_EQ(prototypes->RecordCount(), 3);
    EXPECT_TRUE(connection_->Connected());
}

TEST_F(ServerTest, UnknownProtocolIsNamed)
{
    // Only the protocol differs from a working target, so the failure can come from nothing else.
    ConnectionTarget target = serverTarget();
    target.protocol = QStringLiteral("dcom");
    connection_->SetTarget(target);
    try {
        connection_->Open();
        FAIL();
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::Unavailable);
        EXPECT_TRUE(e.Message.contains(QStringLiteral("No hay transporte para el protocolo \"dcom\""))) << e.what();
    }
}

// A server that raises what the test puts in its way, counting the transports opened.
struct Fault {
    // Must be set before any call, to an empty lambda if no fault is wanted: calling an empty
    // std::function throws std::bad_function_call.
    std::function<void()> raise;
    int opens = 0;
};

// The transport factory creates the server out of the tests' reach, so both sides meet in this one
// static object. It outlives each test, hence the reset in SetUp.
Fault& fault()
{
    static Fault f;
    return f;
}

class FaultyAppServer : public AppServer {
public:
    Packet getRecords(const Credentials&, const QString&, const QString&, const QVector<ParamValue>&) override
    {
        fault().raise();
        return {};
    }
    Variant invoke(const Credentials&, const QString&, QVector<Variant>& args) override
    {
        // The argument is changed before the fault is raised, to imitate a method that fails
        // halfway through. Needs at least one argument.
        args[0] = Variant(QStringLiteral("cambiado"));
        fault().raise();
        return {};
    }
};

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTransport(QStringLiteral("faulty"), [](const ConnectionTarget&) -> std::unique_ptr<AppServer> {
            ++fault().opens;
            return std::make_unique<FaultyAppServer>();
        });
        // Drops the previous test's fault and sets the count to zero, so expected values of opens
        // hold in any test order.
        fault() = {};
        connection_.SetTarget({QStringLiteral("faulty"), QStringLiteral("srv"), QStringLiteral("demo")});
        connection_.SetCredentials({QStringLiteral("demo"), QStringLiteral("S3cr3t-clave")});
    }

    // Returns the failure's message, or a marker text when nothing was raised so that a comparison
    // fails readably. Some tests ignore the result and use it just to provoke and swallow a
    // failure.
    QString failureOfGetRecords()
    {
        try {
            connection_.GetRecords(QStringLiteral("DtsPNmTProt"), QString(), {});
        } catch (const Exception& e) {
            return e.Message;
        }
        return QStringLiteral("(no failure)");
    }

    SDCOMConnection connection_;
};

TEST_F(FaultTest, MessagesNeverCarryThePassword)
{
    // Quotes the password set in SetUp, so the whole server text is replaced and only the prefix
    // naming the provider remains.
    fault().raise = [] { throw AppServerError(AppServerErrorKind::Database, "login failed for demo/S3cr3t-clave"); };
    EXPECT_EQ(failureOfGetRecords(),
              QStringLiteral("Error al abrir el proveedor DtsPNmTProt: (mensaje del servidor omitido: contenía la contraseña)"));
    // This password isn't the connection's own but is recognisable by its key. Only the value is
    // masked, including its quotes and inner blank, and the rest stays readable.
    fault().raise = [] {
        throw AppServerError(AppServerErrorKind::Unavailable, "could not connect: host=db password='x y' user=q");
    };
    EXPECT_EQ(failureOfGetRecords(),
              QStringLiteral("Error al abrir el proveedor DtsPNmTProt: could not connect: host=db password=**** user=q"));
}

TEST_F(FaultTest, ForeignExceptionsBecomeInternalErrorsAndPlatformErrorsKeepTheirType)
{
    fault().raise = [] { throw std::runtime_error("socket closed"); };
    try {
        connection_.GetRecords(QStringLiteral("DtsPNmTProt"), QString(), {});
        FAIL();
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::Internal);
        EXPECT_EQ(e.Message, QStringLiteral("Error al abrir el proveedor DtsPNmTProt: socket closed"));
    }
    // A platform exception passes through with its own type, unlike the std::runtime_error above,
    // which is turned into an AppServerError.
    fault().raise = [] { throw EVariantError("Could not convert variant"); };
    EXPECT_THROW(connection_.GetRecords(QStringLiteral("DtsPNmTProt"), QString(), {}), EVariantError);
}

TEST_F(FaultTest, UnavailableServerIsReopenedOnTheNextUseAndOtherFailuresKeepIt)
{
    fault().raise = [] { throw AppServerError(AppServerErrorKind::Database, "no such table"); };
    failureOfGetRecords();
    failureOfGetRecords();
    // Two Database failures share one transport: the error came from a server that answered, so
    // the connection is kept.
    EXPECT_EQ(fault().opens, 1);
    EXPECT_TRUE(connection_.Connected());

    // A Timeout drops the connection instead. The next GetRecords opens a second transport by
    // itself, which brings opens from 1 to 2.
    fault().raise = [] { throw AppServerError(AppServerErrorKind::Timeout, "no answer"); };
    failureOfGetRecords();
    EXPECT_FALSE(connection_.Connected());
    fault().raise = [] {};
    EXPECT_NO_THROW(connection_.GetRecords(QStringLiteral("DtsPNmTProt"), QString(), {}));
    EXPECT_EQ(fault().opens, 2);
}

TEST_F(FaultTest, FailedCallLeavesTheCallersArgumentsAsTheyWere)
{
    fault().raise = [] { throw AppServerError(AppServerErrorKind::Database, "failed"); };
    QVector<Variant> args{Variant(QStringLiteral("original"))};
    EXPECT_THROW(connection_.AppServerCall(QStringLiteral("PNmDiasTrabajados"), args), AppServerError);
    // The server had already written "cambiado" into its arguments when it failed, so changes must
    // reach the caller's vector only after a call succeeds.
    EXPECT_EQ(args[0], Variant(QStringLiteral("original")));
}

}  // namespace
