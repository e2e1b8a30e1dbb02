#pragma once
// Whole-file access for the settings tests that go through files.
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <string>

namespace settings_cases {

// Bytes as they are, past the reader and writer under test.
inline void writeRaw(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

inline std::string readRaw(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "(unreadable)";
    return f.readAll().toStdString();
}

} // namespace settings_cases
