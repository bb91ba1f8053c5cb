#include "foundation/ui/dialoge.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

#include "foundation/showmsg.h"

QList<QPointer<QDialog>> CancelOpenDialogs()
{
    // Menus first: an open one holds the mouse.
    for (int i = 0; i < 20 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    QList<QPointer<QDialog>> answered;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible())
            answered.append(dialog);
    }
    // The innermost (shown last) first, so that each caller finds the one above it answered.
    for (auto it = answered.crbegin(); it != answered.crend(); ++it) {
        if (*it)
            (*it)->reject();
    }
    return answered;
}

namespace {

// The path as it is on disk: links resolved as far as the path exists.
QString Resolved(const QString &path)
{
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QStringList rest;
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        rest.prepend(info.fileName());
        info = QFileInfo(parent);
    }
    const QString existing = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return QDir::cleanPath(rest.isEmpty() ? existing : existing + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

} // namespace

bool PathForbidden(const QString &path, const QStringList &folders, const QStringList &files)
{
    const QString p = Resolved(path);
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString f = Resolved(folder);
        if (p == f || p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/')))
            return true;
    }
    for (const QString &file : files) {
        if (!file.isEmpty() && p == Resolved(file))
            return true;
    }
    return false;
}

QString AskSaveFileName(QWidget *parent, const TSaveFileRequest &request)
{
    // A bare file name starts among the user's documents, not in the program's working folder.
    QString suggestion = request.suggestion;
    if (!suggestion.isEmpty() && QFileInfo(suggestion).fileName() == suggestion) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty() && QFileInfo(documents).isDir())
            suggestion = QDir(documents).filePath(suggestion);
    }
    for (;;) {
        // Qt's own dialog, the same on every desktop: read-only, so that it deletes, renames and
        // makes no folder; only the program writes, and only the file chosen.
        QFileDialog dialog(parent, request.title, suggestion, request.filter);
        dialog.setObjectName(QStringLiteral("DateiDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Replacing a file is asked below, in German and after the check.
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly | QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString chosen = dialog.selectedFiles().constFirst();
        suggestion = chosen;
        // Answered otherwise than with OK or No (the operator was signed off meanwhile): asked no more.
        if (PathForbidden(chosen, request.forbiddenFolders, request.forbiddenFiles)) {
            if (ShowMsg(QStringLiteral("!"), request.title,
                        QStringLiteral("Dort darf nichts gespeichert werden:\n%s\nBitte einen anderen Ort wählen."),
                        {QDir::toNativeSeparators(chosen)}) != mrOk)
                return {};
            suggestion = QFileInfo(chosen).fileName();
            continue;
        }
        if (!QFileInfo::exists(chosen))
            return chosen;
        const int answer = ShowMsg(QStringLiteral("?J_N"), request.title,
                                   QStringLiteral("Die Datei %s gibt es schon.\nSoll sie ersetzt werden?"),
                                   {QDir::toNativeSeparators(chosen)});
        if (answer == mrYes)
            return chosen;
        if (answer != mrNo)
            return {};
    }
}
