// The event dispatcher: whatever a handler raises ends in the error handler with its message,
// never in Qt's event loop; signals reach handlers with or without their arguments.
#include "host/framework/Application.h"
#include "platform/rtl/Exception.h"

#include <QCheckBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Checks how the shared Application() object turns exceptions from handlers into messages, and in
// which order it deletes the objects it owns. SetUp installs an error handler that appends to
// messages; the tests then call Dispatch directly or fire real widget signals wired through
// OnEvent, and compare the list. The handler captures this fixture, so TearDown must replace it
// with an empty one before the fixture is destroyed. The ownership test needs no messages and
// stands outside the fixture.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application()->SetErrorHandler([this](const QString& m) { messages << m; });
    }
    void TearDown() override { Application()->SetErrorHandler({}); }
    QStringList messages;
};

TEST_F(DispatchTest, EveryKindOfExceptionEndsInTheErrorHandlerWithItsMessage) {
    struct Case {
        const char* name;
        std::function<void()> handler;
        QString expected;
    };
    const QVector<Case> cases{
        {"module exception", [] { throw Exception(QStringLiteral("Debe seleccionar el año")); },
         QStringLiteral("Debe seleccionar el año")},
        {"conversion error", [] { throw EConvertError(QStringLiteral("'x' is not a valid integer value")); },
         QStringLiteral("'x' is not a valid integer value")},
        {"standard exception", [] { throw std::runtime_error("caída del servidor"); },
         QStringLiteral("caída del servidor")},
        {"anything else", [] { throw 42; }, QStringLiteral("Error inesperado")},
    };
    // Clearing messages for each case makes the comparison with a one-item list strict: a lost
    // message and one reported twice both fail. The thrown 42 carries no text, so the fixed "Error
    // inesperado" is expected for it.
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_FALSE(Application()->Dispatch(c.handler)) << c.name;
        EXPECT_EQ(messages, QStringList{c.expected}) << c.name;
    }
}

TEST_F(DispatchTest, AHandlerThatSucceedsReportsNothing) {
    bool ran = false;
    EXPECT_TRUE(Application()->Dispatch([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DispatchTest, ASignalHandlerThatRaisesIsCaughtAndTheNextClickStillRuns) {
    QPushButton button;
    int clicks = 0;
    // The counter rises before the throw, so "Fallo 2" proves that the second click reached the
    // handler although the first one raised. click() emits synchronously, so both messages are
    // there when the checks run.
    OnEvent(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw Exception(QStringLiteral("Fallo %1").arg(clicks));
    });
    button.click();
    button.click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(messages, (QStringList{"Fallo 1", "Fallo 2"}));
}

TEST_F(DispatchTest, AHandlerReceivesTheSignalsLeadingArguments) {
    QCheckBox box;
    QVector<int> states;
    OnEvent(&box, &QCheckBox::stateChanged, [&](int state) { states << state; });
    box.setChecked(true);
    box.setChecked(false);
    EXPECT_EQ(states, (QVector<int>{Qt::Checked, Qt::Unchecked}));
}

TEST_F(DispatchTest, AnErrorHandlerThatRaisesDoesNotEscapeTheDispatcher) {
    // Takes the place of the fixture's recorder, so messages stays empty here and only the return
    // value can be checked.
    Application()->SetErrorHandler([](const QString&) { throw std::runtime_error("handler broke"); });
    EXPECT_FALSE(Application()->Dispatch([] { throw Exception(QStringLiteral("x")); }));
}

TEST(ApplicationOwnership, DestroyFormsDeletesOwnedObjectsLastCreatedFirst) {
    QStringList order;
    struct Tracked : QObject {
        Tracked(QString n, QStringList* log) : name(std::move(n)), log(log) {}
        ~Tracked() override { log->append(name); }
        QString name;
        QStringList* log;
    };
    Application()->CreateForm<Tracked>(QStringLiteral("datos"), &order);
    auto* window = Application()->CreateForm<Tracked>(QStringLiteral("ventana"), &order);
    Application()->CreateForm<Tracked>(QStringLiteral("dialogo"), &order);
    // An object destroyed early must leave the owned list, or DestroyForms would delete it twice.
    // Created datos, ventana, dialogo; with ventana gone first, the rest follow in reverse:
    // dialogo, datos.
    Application()->DestroyForm(window);
    EXPECT_EQ(order, QStringList{"ventana"});
    Application()->DestroyForms();
    EXPECT_EQ(order, (QStringList{"ventana", "dialogo", "datos"}));
    EXPECT_TRUE(Application()->OwnedObjects().isEmpty());
}

}  // namespace
