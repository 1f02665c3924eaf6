#include "avanzate.h"

Avanzate::Avanzate(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

Avanzate::~Avanzate() = default;
