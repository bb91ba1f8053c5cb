#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include "runtimedir.h"
#include "testzone.h"

// The main of the core tests: no QGuiApplication, so a core that needs one fails here.
int main(int argc, char **argv)
{
    EnsureRuntimeDir();
    EnsureTestZone();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
