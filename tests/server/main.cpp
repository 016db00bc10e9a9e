// Test runner of the server tests: one QCoreApplication (QtSql needs it for its drivers) and
// both transports registered, as the host program does.
#include "platform/data/remote/HttpTransport.h"
#include "server/EmbeddedTransport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerEmbeddedTransport();
    registerHttpTransports();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
