#ifndef OTTIMIZZA_H
#define OTTIMIZZA_H

#include <QString>
#include <QWidget>

class ArchiveOptimizer;

namespace Ui {
class Ottimizza;
}

// The optimizer page: the user picks the steps, the run works on the player's disk through the
// page's ArchiveOptimizer and drives the main window's progress bar and label.
class Ottimizza : public QWidget
{
    Q_OBJECT
public:
    explicit Ottimizza(QWidget *parent = nullptr);
    ~Ottimizza() override;

    // The archive operations (the state they share lives in the optimizer).
    ArchiveOptimizer *archiveOptimizer() const { return optimizer; }
    // True while a run goes on (it keeps the event loop turning meanwhile).
    bool isRunning() const { return running; }
    void scan_directories();
    void changeLinkInPlayList(QString playlist, QString oldPath, QString newPath);
    void delete_files();
    void move_files();
    void move_videos();
    void lirano_optimizer();
    void createDiffDatabaseImportFile();
    void start_procedure();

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

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void on_Check_Optimize_clicked(bool checked);
    void on_Check_Delete_clicked(bool checked);
    void on_Check_Move_clicked(bool checked);
    void on_Check_Split_clicked(bool checked);
    void on_pushBtnBack_clicked();
    void on_Btn_Opt_Ok_clicked();

private:
    void setControlsEnabled(bool enabled);

    Ui::Ottimizza *ui;
    ArchiveOptimizer *optimizer;
    // A run keeps the event loop turning: nothing may start a second one meanwhile.
    bool running = false;
};

#endif // OTTIMIZZA_H
