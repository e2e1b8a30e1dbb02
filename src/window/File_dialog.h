#pragma once
// The one file dialog of the program's File menu items.
#include <QFileDialog>
#include <QString>
#include <QStringList>

// Asks for a file to save (Mode AcceptSave: any name, the question before
// replacing a file) or to load (an existing file); empty when the operator
// cancels. Filters are the dialog's name filters, the first one selected;
// Suffix is what a bare name gets when saving. Start is the folder to show
// (when saving, it may be a path whose folder is shown and whose name is
// offered); empty: the dialog's own choice.
//
// Always the toolkit's own dialog, not the desktop's: it looks and behaves
// the same everywhere, and it adds the suffix before asking about replacing
// a file (a desktop's dialog asks about the name as typed, and the file that
// gets the suffix is replaced unasked).
QString Ask_file(QWidget* Parent, const QString& Title, QFileDialog::AcceptMode Mode,
                 const QStringList& Filters, const QString& Suffix, const QString& Start);
