#pragma once
// Monitor recording: one CSV row per accepted monitor record. Rows collect in
// memory and reach the disk only when the owner flushes, so taking a record
// never waits on the disk. The file is written under a temporary name in the
// target's folder and renamed to the target when the recording ends; a write
// error keeps the rows that were written whole and ends the recording there.
// Needs no display.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// What one accepted record gives: the fields as the drive sent them (none
// where a field could not be decoded or is missing) and the filtered counts
// the scope drew.
struct TMonitor_row {
    std::optional<int32_t> Encoder;
    std::optional<int32_t> Step;
    std::optional<int32_t> Current;
    int32_t Step_filtered = 0;
    int32_t Enc_filtered = 0;
    std::optional<int32_t> Voltage;
};

class TMonitor_recorder {
public:
    // The header row, without its line end.
    static const char* const Header;

    // Creates the temporary file beside Path and writes the header into the
    // buffer. Null, with the reason in Error, when the folder takes no file.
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
    // Saved_rows()), and the file holds the rows written whole before it.
    bool Flush();

    // Writes what is buffered, syncs and renames the file to its target.
    // False when that fails; Error() says why, Saved_rows() what was kept.
    bool Finish();

    bool Ended() const { return Fd_ < 0; }
    const QString& Path() const { return Path_; }
    int64_t Rows() const { return Rows_; }             // rows taken
    int64_t Saved_rows() const { return Saved_rows_; } // rows in the file at its target
    const QString& Error() const { return Error_; }

private:
    TMonitor_recorder(QString Path, QString Temp_path, int Fd);
    bool Write_buffer();
    // Ends with the rows written whole: cuts off a partly written batch,
    // then renames. Error_ already holds the reason.
    void Salvage();
    bool Rename();

    QString Path_;
    QString Temp_path_;
    int Fd_ = -1;
    QByteArray Buffer_;
    int64_t Rows_ = 0;
    int64_t Rows_buffered_ = 0; // rows in Buffer_
    int64_t Rows_written_ = 0;  // rows whole in the file
    int64_t Bytes_written_ = 0; // the file's length up to the last whole row
    int64_t Saved_rows_ = 0;
    QString Error_;
    QElapsedTimer Since_start_;
    int Utc_offset_s_ = 0; // the local offset at the start, for the wall-clock column
};
