#ifndef CONNECT_H
#define CONNECT_H

#include <QWidget>

namespace Ui {
class Connect;
}

// Tells the user to plug in and switch on the player; shown while the main window polls for it.
class Connect : public QWidget
{
    Q_OBJECT
public:
    explicit Connect(QWidget *parent = nullptr);
    ~Connect() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui::Connect *ui;
};

#endif // CONNECT_H
