// Every request is authenticated: an unknown user or a wrong password gets one clear message
// and no data, never an echo of the password, and the right credentials work afterwards on the
// same client.
#include "tests/server/ServerFixture.h"

namespace {

class AuthTest : public ServerTest {};

TEST_P(AuthTest, WrongCredentialsGetNoDataAndTheRightOnesStillWork)
{
    const QVector<ParamValue> company{integerParam("codempr", 1)};
    ASSERT_EQ(server().getRecords(who(), "DtsPNmParco", {}, company).rows.size(), 1);

    const Credentials wrong[] = {
        {kTestUser, QStringLiteral("contraseña equivocada")},
        {QStringLiteral("nadie"), kTestPassword},
        {kTestUser, QString()},
        {QString(), QString()},
        {kTestUser.toUpper(), kTestPassword + QStringLiteral(" ")},
        // No stored name or password holds the character NUL (PostgreSQL texts cannot).
        {kTestUser + QChar(0), kTestPassword},
        {kTestUser + QChar(0) + QStringLiteral("x"), kTestPassword},
        {kTestUser, kTestPassword + QChar(0)},
    };
    for (const Credentials& c : wrong) {
        SCOPED_TRACE(c.user.toStdString() + "/" + c.password.toStdString());
        try {
            server().getRecords(c, "DtsPNmParco", {}, company);
            ADD_FAILURE() << "records were given";
        } catch (const AppServerError& e) {
            EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unauthorized));
            EXPECT_EQ(e.Message, QStringLiteral("Usuario o contraseña no válidos"));
        }
        QVector<Variant> args{Variant(), Variant(), Variant()};
        EXPECT_THROW(server().invoke(c, "PNmDiasTrabajados", args), AppServerError);
        EXPECT_TRUE(args[1].isEmpty());
    }
    EXPECT_EQ(server().getRecords(who(), "DtsPNmParco", {}, company).rows.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(, AuthTest, allServerCases(), serverCaseName);

}  // namespace
