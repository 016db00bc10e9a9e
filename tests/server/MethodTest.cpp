// The two late-bound methods through the transports, with the module's argument forms: the
// by-reference arguments come back changed, the error text travels in the third argument.
#include "tests/server/ServerFixture.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

#include <QSqlQuery>

namespace {

class MethodTest : public ServerTest {};

QVector<Variant> workedDaysArgs(TDateTime from, TDateTime to)
{
    const Variant parameters = Variant::array({Variant::fromDate(from), Variant::fromDate(to), Variant("C"), Variant("N"),
                                               Variant("S"), Variant::fromDouble(0), Variant::fromDouble(0)});
    return {parameters, Variant(), Variant(QString())};
}

TEST_P(MethodTest, WorkedDaysComeBackInTheSecondArgument)
{
    QVector<Variant> args = workedDaysArgs(EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29));
    const Variant sent = args[0];
    server().invoke(who(), "PNmDiasTrabajados", args);
    ASSERT_EQ(args.size(), 3);
    ASSERT_TRUE(args[1].isArray());
    EXPECT_EQ(args[1].elements().at(0).toDouble(), 30.0);
    EXPECT_EQ(args[2].toString(), QString());
    EXPECT_EQ(args[0], sent);

    // A faulty parameter array: the error text comes back, and the result array too.
    args = {Variant::array({Variant::fromDate(EncodeDate(2024, 2, 1))}), Variant(), Variant(QString())};
    server().invoke(who(), "PNmDiasTrabajados", args);
    EXPECT_FALSE(args[2].toString().isEmpty());
    ASSERT_TRUE(args[1].isArray());
    EXPECT_EQ(args[1].elements().at(0).toDouble(), 0.0);
}

TEST_P(MethodTest, HelpLinksComeOnePerProgramInRequestOrder)
{
    auto ask = [&](const QString& programs) {
        QVector<Variant> args{Variant::array({Variant(programs)}), Variant(kTestUser + " " + kTestPassword + " 1U"),
                              Variant("U"), Variant(kTestUser.toUpper()), Variant()};
        server().invoke(who(), "BuscarPathProgramaArreglo", args);
        EXPECT_EQ(args[2].toString(), QStringLiteral("A"));  // the user's kind as stored
        EXPECT_EQ(args[3].toString(), kTestUser);
        EXPECT_TRUE(args[4].isArray());
        return ParseCommaText(args[4].elements().at(0).toString());
    };
    const QStringList links = ask(QStringLiteral("\"QNmTprot\",\"QNmBepro\""));
    ASSERT_EQ(links.size(), 2);
    EXPECT_TRUE(links[0].contains("prototipos")) << links[0].toStdString();
    EXPECT_TRUE(links[1].contains("provisiones")) << links[1].toStdString();
    EXPECT_EQ(ask(QStringLiteral("\"QNmBepro\",\"QNmTprot\"")), (QStringList{links[1], links[0]}));
    // A program without a link keeps its place with an empty entry.
    EXPECT_EQ(ask(QStringLiteral("\"QNmNoHay\",\"QNmBepro\"")), (QStringList{QString(), links[1]}));
    // A link with a blank in it comes back whole (quoted in the comma text).
    QSqlQuery insert(database().owner().db());
    ASSERT_TRUE(insert.exec("INSERT INTO gn_ayuda (cod_prog, url_ayud) VALUES ('QNmBlanco', 'ayuda/con blanco.html')"));
    EXPECT_EQ(ask(QStringLiteral("\"QNmBlanco\",\"QNmBepro\"")), (QStringList{"ayuda/con blanco.html", links[1]}));
}

TEST_P(MethodTest, UnknownMethodOrWrongArgumentCountIsRefused)
{
    QVector<Variant> none;
    try {
        server().invoke(who(), "PNmNoExiste", none);
        ADD_FAILURE() << "an unknown method answered";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::NotFound));
        EXPECT_TRUE(e.Message.contains("PNmNoExiste"));
    }
    QVector<Variant> two{Variant(), Variant()};
    try {
        server().invoke(who(), "PNmDiasTrabajados", two);
        ADD_FAILURE() << "two arguments were accepted";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::BadRequest));
    }
}

INSTANTIATE_TEST_SUITE_P(, MethodTest, allServerCases(), serverCaseName);

}  // namespace
