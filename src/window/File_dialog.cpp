/*
 * Sets up a modal file dialog for saving or loading, runs it, and returns the one chosen path.
 */
#include "window/File_dialog.h"

#include <QFileInfo>

QString Ask_file(QWidget* Parent, const QString& Title, QFileDialog::AcceptMode Mode,
                 const QStringList& Filters, const QString& Suffix, const QString& Start) {
    const bool Saving = Mode == QFileDialog::AcceptSave;
    QFileDialog Dialog(Parent, Title);
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(Mode);
    Dialog.setFileMode(Saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    Dialog.setNameFilters(Filters);
    if (Saving) Dialog.setDefaultSuffix(Suffix);
    if (!Start.isEmpty()) {
        const QFileInfo Info(Start);
        // When loading, Start is always taken as a folder. When saving, "/data/run.csv" shows
        // /data and offers run.csv, unless that path is itself a folder.
        if (!Saving || Info.isDir()) {
            Dialog.setDirectory(Start);
        } else {
            Dialog.setDirectory(Info.absolutePath());
            Dialog.selectFile(Info.fileName());
        }
    }
    if (Dialog.exec() != QDialog::Accepted) return {};
    const QStringList Files = Dialog.selectedFiles();
    return Files.isEmpty() ? QString() : Files.first();
}
