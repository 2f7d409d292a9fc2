// The one main() of every test program. ZIVRA_TEST_APP picks the Qt
// application object the tests of a program need: 0 none, 1 core, 2 gui.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);

#if ZIVRA_TEST_APP == 2
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
#elif ZIVRA_TEST_APP == 1
    QCoreApplication app(argc, argv);
#endif

    return RUN_ALL_TESTS();
}
