/*
 * Turns the window's Qt paths and texts into the byte strings the recording writer takes, and its
 * results back; the recording itself is the writer's work.
 */
#include "window/Monitor_recorder.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

std::unique_ptr<TMonitor_recorder>
TMonitor_recorder::Start(const QString& Path, QString* Error,
                         const std::vector<recording::Fields>& Head) {
    // Made absolute once, so Path() names the same file even if the working directory changes
    // later.
    const QString Absolute = QFileInfo(Path).absoluteFilePath();
    std::unique_ptr<recording::Writer> Writer;
    try {
        Writer = recording::Writer::toFile(QFile::encodeName(Absolute).toStdString());
    } catch (const std::runtime_error& Failure) {
        // Only a runtime_error becomes a null result; other exceptions pass to the caller.
        if (Error) *Error = QString::fromLocal8Bit(Failure.what());
        return nullptr;
    }
    Writer->start(Head);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TMonitor_recorder>(new TMonitor_recorder(Absolute, std::move(Writer)));
}

TMonitor_recorder::TMonitor_recorder(QString Path, std::unique_ptr<recording::Writer> Writer)
    : Path_(std::move(Path)), Writer_(std::move(Writer)) {}

QString TMonitor_recorder::Saved_path() const {
    // Undoes the encodeName() of Start.
    return QFile::decodeName(QByteArray::fromStdString(Writer_->savedPath()));
}

QString TMonitor_recorder::Error() const {
    return QString::fromLocal8Bit(Writer_->error().c_str());
}

QStringList TMonitor_recorder::Warnings() const {
    QStringList Warnings;
    for (const std::string& Warning : Writer_->warnings())
        Warnings.append(QString::fromLocal8Bit(Warning.c_str()));
    return Warnings;
}
