#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "AppFixture.h"
#include "FormScale.h"

// On an X server: the window shows with its controls in place and closing it ends the event loop.
TEST_F(AppTest, RealDisplayShowsTheWindowAndClosesCleanly)
{
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    window->show();
    QTimer::singleShot(5000, [] { QCoreApplication::exit(2); });
    QObject::connect(window->windowHandle(), &QWindow::visibleChanged, [](bool visible) {
        if (!visible) QCoreApplication::exit(0);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [this] {
        if (window->windowHandle()->isExposed()) window->close();
    });
    poll.start(50);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    const TFormScale scale(window->font());
    EXPECT_EQ(window->Go1->mapTo(window.get(), QPoint(0, 0)), scale.Point(0, 29) + scale.Point(280, 32));
    EXPECT_EQ(window->DestDir1->mapTo(window.get(), QPoint(0, 0)), scale.Point(356, 2));
    EXPECT_FALSE(window->isVisible());
}
