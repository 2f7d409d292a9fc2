// The one main() of every test program. ZIVRA_TEST_APP picks the Qt
// application object the tests of a program need: 0 none, 1 core, 2 gui.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Application data (caches such as downloaded revocation lists among
    // them) goes to a folder of this run alone: files left by an earlier
    // run must not decide a test.
    QTemporaryDir dataHome;
    if (dataHome.isValid())
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));

#if ZIVRA_TEST_APP == 2
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
#elif ZIVRA_TEST_APP == 1
    QCoreApplication app(argc, argv);
#endif

    return RUN_ALL_TESTS();
}
