#include "endottimizza.h"

EndOttimizza::EndOttimizza(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

EndOttimizza::~EndOttimizza() = default;

void EndOttimizza::setFailCodeAndShow(int failCode)
{
    Q_UNUSED(failCode)
    show();
}
