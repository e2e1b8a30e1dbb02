#pragma once
// The window's settings files: the text (wire/Settings_file.h) in a file the
// operator picked, read and written by the shared file rules.
#include "wire/Settings_file.h"

#include <QString>

#include <string>

// The whole file, at most Settings_max_size bytes; false with a reason for a
// file that cannot be opened, is not a regular file or is larger. A FIFO or
// device put at the path is refused without waiting on it.
bool Read_settings_file(const QString& Path, std::string& Text, QString& Reason);

// Writes Text to a temporary file beside Path's target (a symlink is written
// through), syncs it and renames it over the target, so that the target holds
// either its old content or all of Text. False with a reason, the old file as
// it was, on failure; a target that is no regular file is refused.
bool Write_settings_file(const QString& Path, const std::string& Text, QString& Reason);
