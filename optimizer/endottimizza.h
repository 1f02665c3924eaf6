#ifndef ENDOTTIMIZZA_H
#define ENDOTTIMIZZA_H

#include <QWidget>

namespace Ui {
class EndOttimizza;
}

// The optimizer's result page: thumbs up or down and what the user does next.
class EndOttimizza : public QWidget
{
    Q_OBJECT
public:
    explicit EndOttimizza(QWidget *parent = nullptr);
    ~EndOttimizza() override;

    void redrawMessage();

signals:
    void backFromEndOttimizzaToFirstMenu();

public slots:
    void setFailCodeAndShow(int failCode);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_pushButton_clicked();

private:
    Ui::EndOttimizza *ui;
    int failCode = 0;
};

#endif // ENDOTTIMIZZA_H
