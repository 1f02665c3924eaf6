#ifndef FOLDERFILESFILTER_H
#define FOLDERFILESFILTER_H

#include <QSortFilterProxyModel>
#include <QString>

// Table of the transfer page: everything in the shown folder except the player's own system
// folders at the root of its disk. Rows keep the file-system model's order.
class FolderFilesFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // The drive path with its trailing "/".
    void setDrivePath(const QString &path) { drivePath = path; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString drivePath;
};

#endif // FOLDERFILESFILTER_H
