#pragma once
// Monitor recording: one CSV row per accepted monitor record. Rows collect in
// memory and reach the disk only when the owner flushes, so taking a record
// never waits on the disk. The rows go to a visible "NAME.partial" beside the
// target while recording (so that even a crash leaves a file the operator can
// find) and get the target's name when the recording ends; rows once written
// are never deleted. Needs no display.
#include "platform/Files.h"
#include "wire/Monitor_csv.h"

#include <QByteArray>
#include <QElapsedTimer>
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
    static std::unique_ptr<TMonitor_recorder> Start(const QString& Path, QString* Error);

    // A recording still running at destruction ends as Finish() ends it, so
    // that leaving the program keeps what was recorded.
    ~TMonitor_recorder();
    TMonitor_recorder(const TMonitor_recorder&) = delete;
    TMonitor_recorder& operator=(const TMonitor_recorder&) = delete;

    // Buffers one row; never touches the disk.
    void Add(const TMonitor_row& Row);

    // Writes the buffered rows. False on a write error or when the file has
    // been removed meanwhile: the recording has then ended (see Error(),
    // Saved_rows(), Saved_path()), with the rows written whole before it.
    bool Flush();

    // Writes what is buffered, syncs and gives the file its name. False when
    // the rows could not get it: Error() says why, Saved_path() where they
    // are. A failed sync still names the file, with a warning (Warnings()).
    bool Finish();

    bool Ended() const { return !File_; }
    const QString& Path() const { return Path_; }
    int64_t Rows() const { return Rows_; }             // rows taken
    int64_t Saved_rows() const { return Saved_rows_; } // rows kept in Saved_path()
    // Where the rows are once ended: the target, its .partial file, or empty
    // when nothing is kept.
    const QString& Saved_path() const { return Saved_path_; }
    const QString& Error() const { return Error_; }
    const QStringList& Warnings() const { return Warnings_; }

private:
    TMonitor_recorder(QString Path, std::unique_ptr<platform::Growing_file> File);
    bool Write_buffer();
    // Ends with the rows written whole and names the file. Error_ may
    // already hold the reason for ending.
    void End();

    QString Path_;
    std::unique_ptr<platform::Growing_file> File_;
    std::string Buffer_;
    int64_t Rows_ = 0;
    int64_t Rows_buffered_ = 0; // rows in Buffer_
    int64_t Rows_written_ = 0;  // rows whole in the file
    int64_t Saved_rows_ = 0;
    QString Saved_path_;
    QString Error_;
    QStringList Warnings_;
    QElapsedTimer Since_start_;
    int Utc_offset_s_ = 0; // the local offset at the start, for the wall-clock column
};
