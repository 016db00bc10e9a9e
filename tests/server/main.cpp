// Test runner of the server tests: one QCoreApplication (QtSql needs it for its drivers) and
// both transports registered, as the host program does.
#include "platform/data/remote/HttpTransport.h"
#include "server/EmbeddedTransport.h"
#include "tests/ChildRaceLog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const ChildRaceLog childRaces;
    registerEmbeddedTransport();
    registerHttpTransports();
    ::testing::InitGoogleTest(&argc, argv);
    return childRaces.verdict(RUN_ALL_TESTS());
}
