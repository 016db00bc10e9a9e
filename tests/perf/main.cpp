// Test runner of the load and fault tests: a QCoreApplication (the SQL drivers need one) and
// the HTTP transports registered.
#include "platform/data/remote/HttpTransport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerHttpTransports();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
