#ifndef TRANSFER_H
#define TRANSFER_H

#include <QString>
#include <QWidget>

// The transfer page: device browser, drag-and-drop copy and delete.
// (Form and behaviour are filled in with the transfer work; the wiring is final.)
class Transfer : public QWidget
{
    Q_OBJECT
public:
    explicit Transfer(QWidget *parent = nullptr);
    ~Transfer() override;

    void setDrivePath(const QString &drivePath);
    bool canCloseMainWindow() const;

signals:
    void setProgressBarVisible(bool visible);
    void setProgressBarMinVal(int val);
    void setProgressBarMaxVal(int val);
    void setProgressBarFormat(QString format);
    void updateProgressBarVal(int step);
    void increaseProgressBarVal();
    void updateLabelAction(QString text);
    void setPushButtonStopVisible(bool visible);

    void startOttimizzaProcedure();
    void backFromTransferToOttimizza();
    void backFromTransferToFirstMenu();

public slots:
    void on_stopActionPressed();

private:
    QString drivePath;
    bool stopRequested = false;
};

#endif // TRANSFER_H
