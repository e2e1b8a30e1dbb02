#include "window/Monitor_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Errno_text(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}

void Append_number(QByteArray& Out, int64_t Value) {
    Out.append(QByteArray::number(static_cast<qlonglong>(Value)));
}

void Append_field(QByteArray& Out, const std::optional<int32_t>& Value) {
    if (Value) Append_number(Out, *Value);
}

} // namespace

const char* const TMonitor_recorder::Header =
    "time,ms,encoder,step,current,step_filtered,encoder_filtered,following_error,voltage";

std::unique_ptr<TMonitor_recorder> TMonitor_recorder::Start(const QString& Path, QString* Error) {
    const QFileInfo Target(Path);
    // A dot file beside the target: the rename at the end stays in one
    // folder, so it is atomic and needs no copy.
    QByteArray Temp = QFile::encodeName(Target.absolutePath() + QStringLiteral("/.") +
                                        Target.fileName() + QStringLiteral(".XXXXXX"));
    const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
    if (Fd < 0) {
        if (Error) *Error = Errno_text(errno);
        return nullptr;
    }
    // mkstemp makes the file private; a recording is an ordinary file.
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    ::fchmod(Fd, 0666 & ~Mask);

    std::unique_ptr<TMonitor_recorder> Recorder(
        new TMonitor_recorder(Target.absoluteFilePath(), QFile::decodeName(Temp), Fd));
    Recorder->Buffer_.append(Header);
    Recorder->Buffer_.append('\n');
    return Recorder;
}

TMonitor_recorder::TMonitor_recorder(QString Path, QString Temp_path, int Fd)
    : Path_(std::move(Path)), Temp_path_(std::move(Temp_path)), Fd_(Fd) {
    Since_start_.start();
    Utc_offset_s_ = QDateTime::currentDateTime().offsetFromUtc();
    Buffer_.reserve(64 * 1024);
}

TMonitor_recorder::~TMonitor_recorder() {
    if (!Ended()) Finish();
}

void TMonitor_recorder::Add(const TMonitor_row& Row) {
    if (Ended()) return;
    const QDateTime Now = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(),
                                                         Qt::OffsetFromUTC, Utc_offset_s_);
    Buffer_.append(Now.toString(Qt::ISODateWithMs).toLatin1());
    Buffer_.append(',');
    Append_number(Buffer_, Since_start_.elapsed());
    Buffer_.append(',');
    Append_field(Buffer_, Row.Encoder);
    Buffer_.append(',');
    Append_field(Buffer_, Row.Step);
    Buffer_.append(',');
    Append_field(Buffer_, Row.Current);
    Buffer_.append(',');
    Append_number(Buffer_, Row.Step_filtered);
    Buffer_.append(',');
    Append_number(Buffer_, Row.Enc_filtered);
    Buffer_.append(',');
    Append_number(Buffer_, int64_t(Row.Step_filtered) - Row.Enc_filtered);
    Buffer_.append(',');
    Append_field(Buffer_, Row.Voltage);
    Buffer_.append('\n');
    ++Rows_;
    ++Rows_buffered_;
}

bool TMonitor_recorder::Write_buffer() {
    const char* Data = Buffer_.constData();
    qsizetype Left = Buffer_.size();
    while (Left > 0) {
        const ssize_t Done = ::write(Fd_, Data, size_t(Left));
        if (Done < 0) {
            if (errno == EINTR) continue;
            Error_ = Errno_text(errno);
            return false;
        }
        Data += Done;
        Left -= Done;
    }
    // A file removed while recording (or its folder) takes writes without
    // complaint, into a file nobody will ever find.
    struct stat Info {};
    if (::fstat(Fd_, &Info) == 0 && Info.st_nlink == 0) {
        Error_ = QStringLiteral("the file was removed");
        return false;
    }
    Bytes_written_ += Buffer_.size();
    Rows_written_ += Rows_buffered_;
    Buffer_.clear();
    Rows_buffered_ = 0;
    return true;
}

bool TMonitor_recorder::Flush() {
    if (Ended()) return Error_.isEmpty();
    if (Buffer_.isEmpty() || Write_buffer()) return true;
    Salvage();
    return false;
}

bool TMonitor_recorder::Finish() {
    if (Ended()) return Error_.isEmpty();
    if (!Write_buffer()) {
        Salvage();
        return false;
    }
    if (::fsync(Fd_) != 0) {
        Error_ = Errno_text(errno);
        Salvage();
        return false;
    }
    return Rename();
}

void TMonitor_recorder::Salvage() {
    // Only the rows before the failed batch are known to be whole.
    if (::ftruncate(Fd_, Bytes_written_) != 0 || ::fsync(Fd_) != 0) {
        ::close(Fd_);
        Fd_ = -1;
        ::unlink(QFile::encodeName(Temp_path_).constData());
        return;
    }
    const QString Reason = Error_;
    Rename();
    if (Error_.isEmpty()) Error_ = Reason;
}

bool TMonitor_recorder::Rename() {
    ::close(Fd_);
    Fd_ = -1;
    const QByteArray From = QFile::encodeName(Temp_path_);
    // The operator has already agreed to replace an existing file.
    if (::rename(From.constData(), QFile::encodeName(Path_).constData()) != 0) {
        const QString Why = Errno_text(errno);
        ::unlink(From.constData());
        if (Error_.isEmpty()) Error_ = Why;
        Saved_rows_ = 0;
        return false;
    }
    Saved_rows_ = Rows_written_;
    return Error_.isEmpty();
}
