#include <gtest/gtest.h>

#include <QCursor>
#include <QFont>
#include <QGuiApplication>

#include <cmath>

#include "util/zivrautil.h"

namespace {

TEST(UtilUiHelpers, PointSizeIsTheApplicationFontScaledAndRoundedUp)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(10.0);
    QGuiApplication::setFont(font);
    const struct
    {
        double factor;
        int expected;
    } cases[] = { { 1.0, 10 }, { 1.25, 13 }, { 0.5, 5 }, { 1.01, 11 } };
    for (const auto &c : cases)
        EXPECT_EQ(ZivraUtil::pointSize(c.factor), c.expected) << c.factor;
}

TEST(UtilUiHelpers, RelativeFontIsACopy)
{
    QFont font(QStringLiteral("Sans"), 17);
    font.setBold(true);
    EXPECT_EQ(ZivraUtil::getRelativeFont(font), font);
}

TEST(UtilUiHelpers, WaitCursorThenArrowOnTopOfIt)
{
    ZivraUtil::showWaitCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ZivraUtil::clearWaitCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    // The wait cursor is still underneath.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
