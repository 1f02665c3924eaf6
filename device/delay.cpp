#include "delay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTime>

void delay(int milliseconds)
{
    const int target = QTime::currentTime().msecsSinceStartOfDay() + milliseconds;
    // msecsSinceStartOfDay() never reaches 86,400,000: a target past midnight ends the loop at once.
    while (QTime::currentTime().msecsSinceStartOfDay() < target)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}
