// Test runner of the dataset-layer tests: a QCoreApplication (the SQL drivers need one) and the
// embedded application server registered as a transport.
#include "server/EmbeddedTransport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerEmbeddedTransport();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
