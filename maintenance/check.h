#ifndef CHECK_H
#define CHECK_H

#include <QString>
#include <QWidget>

namespace Ui {
class Check;
}

// The start-up integrity check: a short progress animation, then the three system files of the
// player (SystemIntegrity). All there: the ok picture and AVANTI. Any missing: offers to reinstall
// the system. A player pulled out meanwhile is not a damaged one: liranoNotConnected() instead.
class Check : public QWidget
{
    Q_OBJECT
public:
    explicit Check(QWidget *parent = nullptr);
    ~Check() override;

    // Runs the check on the drive path (ends with "/"); processes events meanwhile.
    void check_files(QString drivePath);

signals:
    void setProgressBarVisible(bool visible);
    void setProgressBarMinVal(int val);
    void setProgressBarMaxVal(int val);
    void updateProgressBarVal(int step);
    void updateLabelAction(QString text);
    void setPushButtonStopVisible(bool visible);
    void reinstallOpSysOnly();
    void checkDone();
    // The player is no longer mounted at the drive path; the check ends without asking anything.
    void liranoNotConnected();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_pushButton_clicked();

private:
    // True while the player is still mounted at `drivePath`.
    bool isLiranoThere(const QString &drivePath);
    void endNotConnected(const QString &drivePath);

    Ui::Check *ui;
};

#endif // CHECK_H
