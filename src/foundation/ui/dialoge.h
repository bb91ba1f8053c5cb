#pragma once
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// Answers every open dialog of the program as its cancel button would, file, print, message and
// question dialogs alike (nothing is written, nothing confirmed), and closes open menus. Their
// callers go on once their event loops are left, after the current event: the dialogs answered
// are returned, so that what must wait for those callers can wait until they are gone.
QList<QPointer<QDialog>> CancelOpenDialogs();

// Whether a path lies in one of the folders or is one of the files (links resolved, so that a
// link does not lead around it). Folders and files that do not exist count by their path.
bool PathForbidden(const QString &path, const QStringList &folders, const QStringList &files);

// Asks for a file to write with Qt's own dialog: it deletes, renames and makes nothing
// (read-only), and a file in one of the forbidden folders, or one of the forbidden files, is
// refused with a message and asked again. Empty: cancelled.
struct TSaveFileRequest {
    QString title;
    QString suggestion;  // file name, or a path
    QString filter;
    QStringList forbiddenFolders;
    QStringList forbiddenFiles;
};
QString AskSaveFileName(QWidget *parent, const TSaveFileRequest &request);
