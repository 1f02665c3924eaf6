#ifndef OTTIMIZZA_H
#define OTTIMIZZA_H

#include <QWidget>

// The optimizer page. (Form and archive operations come with the optimizer work; the wiring is final.)
class Ottimizza : public QWidget
{
    Q_OBJECT
public:
    explicit Ottimizza(QWidget *parent = nullptr);
    ~Ottimizza() override;

signals:
    void setProgressBarVisible(bool visible);
    void setProgressBarMinVal(int val);
    void setProgressBarMaxVal(int val);
    void setProgressBarFormat(QString format);
    void updateProgressBarVal(int step);
    void updateLabelAction(QString text);

    void backFromOttimizzaToFirstMenu();
    void backFromOttimizzaToEndOttimizza(int failCode);

public slots:
    void startAllOptimization();
    void on_stopActionPressed();

private:
    bool stopRequested = false;
};

#endif // OTTIMIZZA_H
