/*
 * Collects monitor rows as CSV text in memory and appends them in batches to a growing file.
 * Adding a row only fills the buffer; flushing writes it out, and finishing writes the rest and
 * closes the file. A failed write ends the recording, and the first error is kept as its result.
 */
#include "window/Monitor_recorder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

QString From_path(const std::string& Path) {
    return QFile::decodeName(QByteArray::fromStdString(Path));
}

} // namespace

std::unique_ptr<TMonitor_recorder> TMonitor_recorder::Start(const QString& Path, QString* Error) {
    // Made absolute at once, so a later change of working directory cannot alter which file is
    // meant.
    const QString Absolute = QFileInfo(Path).absoluteFilePath();
    std::unique_ptr<platform::Growing_file> File;
    try {
        File = platform::Growing_file::open(QFile::encodeName(Absolute).toStdString());
    } catch (const std::runtime_error& Failure) {
        if (Error) *Error = QString::fromLocal8Bit(Failure.what());
        return nullptr;
    }
    std::unique_ptr<TMonitor_recorder> Recorder(new TMonitor_recorder(Absolute, std::move(File)));
    // The header waits in the buffer like a row but is not counted, so a recording without rows
    // reports 0.
    Recorder->Buffer_ = std::string(Header) + '\n';
    return Recorder;
}

TMonitor_recorder::TMonitor_recorder(QString Path, std::unique_ptr<platform::Growing_file> File)
    : Path_(std::move(Path)), File_(std::move(File)) {
    Since_start_.start();
    // Read once, so the rows keep one offset even if daylight saving changes during the recording.
    Utc_offset_s_ = QDateTime::currentDateTime().offsetFromUtc();
    Buffer_.reserve(64 * 1024);
}

TMonitor_recorder::~TMonitor_recorder() {
    if (!Ended()) Finish();
}

void TMonitor_recorder::Add(const TMonitor_row& Row) {
    if (Ended()) return;
    Buffer_ += Monitor_csv_row(Iso_time_ms(QDateTime::currentMSecsSinceEpoch(), Utc_offset_s_),
                               Since_start_.elapsed(), Row);
    ++Rows_;
    ++Rows_buffered_;
}

bool TMonitor_recorder::Write_buffer() {
    try {
        // A batch goes whole or not at all: the file keeps whole rows only.
        File_->append(Buffer_);
    } catch (const std::runtime_error& Failure) {
        Error_ = QString::fromLocal8Bit(Failure.what());
        return false;
    }
    // Counted only after the append succeeds: with 80 rows written and a batch of 20 failing,
    // Rows_ is 100 but Saved_rows_ becomes 80.
    Rows_written_ += Rows_buffered_;
    Buffer_.clear();
    Rows_buffered_ = 0;
    return true;
}

bool TMonitor_recorder::Flush() {
    if (Ended()) return Error_.isEmpty();
    if (Buffer_.empty() || Write_buffer()) return true;
    End();
    return false;
}

bool TMonitor_recorder::Finish() {
    if (Ended()) return Error_.isEmpty();
    if (!Buffer_.empty()) Write_buffer();
    End();
    return Error_.isEmpty();
}

void TMonitor_recorder::End() {
    const platform::Growing_file::Finish_result Result = File_->finish();
    File_.reset();
    for (const std::string& Warning : Result.warnings)
        Warnings_.append(QString::fromLocal8Bit(Warning.c_str()));
    // An earlier write error is the cause, so a failure to finish does not replace it.
    if (!Result.renamed && Error_.isEmpty()) Error_ = QString::fromLocal8Bit(Result.error.c_str());
    Saved_path_ = From_path(Result.path);
    Saved_rows_ = Result.path.empty() ? 0 : Rows_written_;
}
