/*
 * Builds a start path for a save and runs a modal file dialog that turns it into the operator's
 * choice. The folder from documentsFolder can go into datedPath, and that result into askFile as
 * start. No file is opened or written here; only path strings come back.
 */
#include "vcl/FileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vcl {

QString askFile(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode,
                const QStringList& filters, const QString& suffix, const QString& start) {
    const bool saving = mode == QFileDialog::AcceptSave;
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    if (saving) dialog.setDefaultSuffix(suffix);
    if (!start.isEmpty()) {
        const QFileInfo info(start);
        // isDir() is true only for a folder that exists, so when saving, a path not on disk yet is
        // split: "/data/run.txt" shows "/data" and offers "run.txt".
        if (!saving || info.isDir()) {
            dialog.setDirectory(start);
        } else {
            dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation can name a folder that was never created, hence the isDir() check.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString datedPath(const QString& folder, const QString& stem, const QString& suffix,
                  const QDateTime& at) {
    // The dot is added here, so suffix comes without one: "log" and "csv" at 14:07 on 5 March 2024
    // give "log-2024-03-05-1407.csv". Two calls within one minute give the same name.
    return QDir(folder).filePath(stem + QLatin1Char('-') +
                                 at.toString(QStringLiteral("yyyy-MM-dd-HHmm")) + QLatin1Char('.') +
                                 suffix);
}

} // namespace vcl
