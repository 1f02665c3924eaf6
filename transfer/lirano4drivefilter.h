#ifndef LIRANO4DRIVEFILTER_H
#define LIRANO4DRIVEFILTER_H

#include <QSortFilterProxyModel>
#include <QString>

// Tree of the transfer page: of all mounted volumes only the player's drive folder, the folders
// leading to it and everything inside it; the player's own system folders at its root are hidden.
// Rows keep the file-system model's order.
class Lirano4DriveFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // The drive path with its trailing "/".
    void setDrivePath(const QString &path) { drivePath = path; }

    // True for "System" and "LiranoUpdate" directly in the drive folder of `drivePath`.
    static bool isPlayerSystemFolder(const QString &name, const QString &parentPath,
                                     const QString &drivePath);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString drivePath;
};

#endif // LIRANO4DRIVEFILTER_H
