#pragma once
// Monitor recording in the window: the recording's writer (src/recording's
// recording::Writer, which the command line's monitor writes with too) with
// the window's paths and texts. Rows collect in memory and reach the disk only
// when the owner flushes (the window's Record_timer), so taking a record never
// waits on the disk; they go to a visible "NAME.partial" beside the target and
// get the target's name when the recording ends. Needs no display.
#include "recording/Writer.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TMonitor_recorder {
public:
    // The header row, without its line end.
    static constexpr const char* Header = Monitor_csv_header;

    // Checks that Path can be created or replaced and creates its .partial
    // file, with the header in the buffer. Null, with the reason in Error,
    // when the target cannot be written.
    // Head: what the recording was made with, noted before its header.
    static std::unique_ptr<TMonitor_recorder>
    Start(const QString& Path, QString* Error, const std::vector<recording::Fields>& Head = {});

    // Buffers one row, stamped with the recording's clocks; never touches
    // the disk. The row as stamped, for the live view.
    recording::Row Add(const TMonitor_row& Row) { return Writer_->add(Row); }
    // Writes the buffered rows. False on a write error or when the file has
    // been removed meanwhile: the recording has then ended (see Error(),
    // Saved_rows(), Saved_path()), with the rows written whole before it.
    bool Flush() { return Writer_->flush(); }
    // Writes what is buffered, syncs and gives the file its name. False when
    // the rows could not get it: Error() says why, Saved_path() where they
    // are. A failed sync still names the file, with a warning (Warnings()).
    bool Finish() { return Writer_->finish(); }

    bool Ended() const { return Writer_->ended(); }
    const QString& Path() const { return Path_; }
    int64_t Rows() const { return Writer_->rows(); }
    int64_t Saved_rows() const { return Writer_->savedRows(); }
    // Where the rows are once ended: the target, its .partial file, or empty
    // when nothing is kept.
    QString Saved_path() const;
    QString Error() const;
    QStringList Warnings() const;

private:
    TMonitor_recorder(QString Path, std::unique_ptr<recording::Writer> Writer);

    QString Path_;
    // Ends a recording still running at destruction as Finish() does, so
    // that leaving the program keeps what was recorded.
    std::unique_ptr<recording::Writer> Writer_;
};
