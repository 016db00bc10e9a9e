// Test runner of the dataset-layer tests: a QCoreApplication (the SQL drivers need one), both
// transports registered as the host program registers them, and the run's server environment
// (ServerFixture.h).
#include "platform/data/remote/HttpTransport.h"
#include "server/EmbeddedTransport.h"
#include "tests/ChildRaceLog.h"
#include "tests/data/ServerFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const ChildRaceLog childRaces;
    registerEmbeddedTransport();
    registerHttpTransports();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
    return childRaces.verdict(RUN_ALL_TESTS());
}
