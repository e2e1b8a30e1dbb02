#include "window/Artwork.h"

#include <QFile>
#include <QtGlobal>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>

#include <jpeglib.h>

namespace {

// libjpeg's default error handler ends the process; this one jumps back to
// the decoder, which cleans up and reports.
struct Jpeg_error {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void Jpeg_fail(j_common_ptr Info) {
    auto* Error = reinterpret_cast<Jpeg_error*>(Info->err);
    (*Info->err->format_message)(Info, Error->Message);
    std::longjmp(Error->Jump, 1);
}

// Warnings (a file cut short, say) go nowhere; the rows libjpeg could not
// read are filled by it and the picture is still shown.
void Jpeg_warning(j_common_ptr /*Info*/, int /*Level*/) {}

// Far beyond any picture of ours; keeps a hostile header from asking for
// gigabytes.
constexpr JDIMENSION Largest_side = 8192;

struct Jpeg_job {
    const unsigned char* Data;
    unsigned long Size;
    QImage Image;
    char Message[JMSG_LENGTH_MAX];
};

// Nothing between setjmp and a longjmp here owns a resource of its own (the
// picture lives in the job), so jumping out of libjpeg skips no destructor.
bool Run_decoder(Jpeg_job* Job) {
    jpeg_decompress_struct Info;
    Jpeg_error Error;
    Info.err = jpeg_std_error(&Error.Manager);
    Error.Manager.error_exit = Jpeg_fail;
    Error.Manager.emit_message = Jpeg_warning;
    Error.Message[0] = '\0';
    if (setjmp(Error.Jump) != 0) {
        jpeg_destroy_decompress(&Info);
        std::memcpy(Job->Message, Error.Message, sizeof Job->Message);
        return false;
    }
    jpeg_create_decompress(&Info);
    jpeg_mem_src(&Info, Job->Data, Job->Size);
    jpeg_read_header(&Info, TRUE);
    Info.out_color_space = JCS_RGB;
    if (Info.image_width > Largest_side || Info.image_height > Largest_side) {
        std::snprintf(Job->Message, sizeof Job->Message, "picture too large (%u x %u)",
                      Info.image_width, Info.image_height);
        jpeg_destroy_decompress(&Info);
        return false;
    }
    jpeg_start_decompress(&Info);
    if (Info.output_components != 3) {
        std::snprintf(Job->Message, sizeof Job->Message, "unexpected colour layout");
        jpeg_destroy_decompress(&Info);
        return false;
    }
    Job->Image = QImage(static_cast<int>(Info.output_width), static_cast<int>(Info.output_height),
                        QImage::Format_RGB888);
    if (Job->Image.isNull()) {
        std::snprintf(Job->Message, sizeof Job->Message, "out of memory");
        jpeg_destroy_decompress(&Info);
        return false;
    }
    while (Info.output_scanline < Info.output_height) {
        JSAMPROW Row = Job->Image.scanLine(static_cast<int>(Info.output_scanline));
        jpeg_read_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_decompress(&Info);
    jpeg_destroy_decompress(&Info);
    return true;
}

QImage Resource_picture(const char* Name) {
    return QImage(QStringLiteral(":/artwork/") + QLatin1String(Name));
}

} // namespace

// Outside any namespace, as Qt asks.
static void Register_artwork() {
    static const bool Done = [] {
        Q_INIT_RESOURCE(artwork);
        return true;
    }();
    (void)Done;
}

QImage Decode_jpeg(const QByteArray& Data, QString* Error) {
    Jpeg_job Job{reinterpret_cast<const unsigned char*>(Data.constData()),
                 static_cast<unsigned long>(Data.size()),
                 {},
                 {}};
    if (Data.isEmpty()) {
        if (Error) *Error = QStringLiteral("empty file");
        return {};
    }
    if (!Run_decoder(&Job)) {
        if (Error) *Error = QString::fromLatin1(Job.Message);
        return {};
    }
    return Job.Image;
}

QImage Background_picture() {
    Register_artwork();
    return Resource_picture("background.png");
}

QImage Logo_picture() {
    Register_artwork();
    QFile File(QStringLiteral(":/artwork/logo.jpg"));
    if (!File.open(QIODevice::ReadOnly)) return {};
    QString Error;
    QImage Picture = Decode_jpeg(File.readAll(), &Error);
    if (Picture.isNull()) qWarning("logo picture: %s", qPrintable(Error));
    return Picture;
}

QImage Icon_picture() {
    Register_artwork();
    return Resource_picture("icon.png");
}

QImage About_picture() {
    Register_artwork();
    return Resource_picture("about.png");
}
