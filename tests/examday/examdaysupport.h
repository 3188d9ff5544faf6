#pragma once

#include <QApplication>
#include <QTimer>

namespace ExamDayTest {
// quitApplication() outside a running loop leaves Qt's quit flag set, and
// every later local event loop (the request's wait) would return at once.
// Running the application loop once clears it.
inline void clearQuitRequest()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
}
} // namespace ExamDayTest
