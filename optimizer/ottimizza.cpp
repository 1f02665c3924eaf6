#include "ottimizza.h"

Ottimizza::Ottimizza(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

Ottimizza::~Ottimizza() = default;

void Ottimizza::startAllOptimization()
{
}

void Ottimizza::on_stopActionPressed()
{
    stopRequested = true;
}
