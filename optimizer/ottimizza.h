#ifndef OTTIMIZZA_H
#define OTTIMIZZA_H

#include <QString>
#include <QWidget>

class ArchiveOptimizer;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

// Widgets of the optimizer page.
struct Ui_Ottimizza
{
    QLabel *labelDescr = nullptr;
    QPushButton *Btn_Opt_Ok = nullptr;
    QPushButton *pushBtnBack = nullptr;
    QWidget *layoutWidget = nullptr;
    QGridLayout *gridLayout = nullptr;
    QCheckBox *Check_Optimize = nullptr;
    QLabel *label_help_delete_2 = nullptr;
    QCheckBox *Check_Delete = nullptr;
    QLabel *label_help_delete = nullptr;
    QCheckBox *Check_Move = nullptr;
    QLabel *label_help_move = nullptr;
    QCheckBox *Check_Split = nullptr;
    QLabel *label_help_split = nullptr;
    QCheckBox *Check_Database = nullptr;
    QLabel *label_help_database = nullptr;

    void setupUi(QWidget *page);
    void retranslateUi(QWidget *page);
};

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

    Ui_Ottimizza ui;
    ArchiveOptimizer *optimizer;
    // A run keeps the event loop turning: nothing may start a second one meanwhile.
    bool running = false;
};

#endif // OTTIMIZZA_H
