// Test runner of the load and fault tests: a QCoreApplication (the SQL drivers need one) and
// the HTTP transports registered.
#include "platform/data/remote/HttpTransport.h"
#include "tests/ChildRaceLog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const ChildRaceLog childRaces;
    registerHttpTransports();
    ::testing::InitGoogleTest(&argc, argv);
    return childRaces.verdict(RUN_ALL_TESTS());
}
