/*
 * Wraps the platform's file functions for the settings window code, turning their exceptions into
 * a false return and a reason that can be shown to the operator.
 */
#include "window/Settings_file.h"

#include "platform/Files.h"

#include <QFile>

#include <stdexcept>

bool Read_settings_file(const QString& Path, std::string& Text, QString& Reason) {
    try {
        // A throw leaves before the assignment, so after a failure Text still holds what the
        // caller had in it.
        Text = platform::read_file(QFile::encodeName(Path).toStdString(), Settings_max_size);
        return true;
    } catch (const platform::File_error& Error) {
        Reason = QString::fromLocal8Bit(Error.what());
        if (Error.kind() == platform::File_error::Kind::Too_large)
            Reason += QStringLiteral(": not a settings file");
        return false;
    }
}

bool Write_settings_file(const QString& Path, const std::string& Text, QString& Reason) {
    try {
        platform::write_file_atomic(QFile::encodeName(Path).toStdString(), Text);
        return true;
    } catch (const std::runtime_error& Error) {
        Reason = QString::fromLocal8Bit(Error.what());
        return false;
    }
}
