/*
 * Runs a modal Qt file dialog to open or save, and returns the one chosen path, or an empty string
 * on cancel.
 */
#include "vcl/FileDialog.h"

#include <QFileInfo>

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
        // Opening takes start as a folder; saving also accepts a file path, which need not exist
        // yet: /a/b.txt shows /a with b.txt filled in.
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

} // namespace vcl
