#include "transfer.h"

Transfer::Transfer(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

Transfer::~Transfer() = default;

void Transfer::setDrivePath(const QString &path)
{
    drivePath = path;
}

bool Transfer::canCloseMainWindow() const
{
    return true;
}

void Transfer::on_stopActionPressed()
{
    stopRequested = true;
}
