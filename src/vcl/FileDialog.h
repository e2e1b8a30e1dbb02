#pragma once
// The one file dialog of the program's windows.
#include <QDateTime>
#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace vcl {

// Asks for a file to save (mode AcceptSave: any name, the question before
// replacing a file) or to load (an existing file); empty when the operator
// cancels. Filters are the dialog's name filters, the first one selected;
// suffix is what a bare name gets when saving. Start is the folder to show
// (when saving, it may be a path whose folder is shown and whose name is
// offered); empty: the dialog's own choice.
//
// Always the toolkit's own dialog, not the desktop's: it looks and behaves
// the same everywhere, and it adds the suffix before asking about replacing
// a file (a desktop's dialog asks about the name as typed, and the file that
// gets the suffix is replaced unasked).
QString askFile(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode,
                const QStringList& filters, const QString& suffix, const QString& start);

// Where a save offers its first name: the documents folder, or the home
// folder where there is none.
QString documentsFolder();
// A name dated to the minute in folder: "<stem>-YYYY-MM-DD-HHMM.<suffix>".
QString datedPath(const QString& folder, const QString& stem, const QString& suffix,
                  const QDateTime& at = QDateTime::currentDateTime());

} // namespace vcl
