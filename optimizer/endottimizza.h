#ifndef ENDOTTIMIZZA_H
#define ENDOTTIMIZZA_H

#include <QWidget>

// The optimizer's result page.
class EndOttimizza : public QWidget
{
    Q_OBJECT
public:
    explicit EndOttimizza(QWidget *parent = nullptr);
    ~EndOttimizza() override;

    void setFailCodeAndShow(int failCode);

signals:
    void backFromEndOttimizzaToFirstMenu();
};

#endif // ENDOTTIMIZZA_H
