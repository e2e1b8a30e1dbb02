// The File menu's additions: recording the monitor to a CSV file and saving
// the scope's picture, with the questions and messages around them.
#include "platform/Files.h"
#include "vcl/FileDialog.h"
#include "window/Monitor_recorder.h"
#include "window/Status_line.h"
#include "window/talk_com.h"
#include "wire/Monitor_record.h"

#include "vcl/Event.h"
#include "viewer/LiveFeed.h"
#include "viewer/Window.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <stdexcept>

namespace {

// The message box of the handler boundary, from places that must go on
// after it (a recording that ends inside "Disconnect" or a line error).
void Report(const QString& Text) {
    vcl::guarded([&] { throw vcl::Exception(Text.toStdString()); });
}

QString Ask_path(Tmain& Form, const QString& Title, const QString& Filter, const QString& Suffix,
                 const QString& Offered = QString()) {
    if (Form.Ask_save_path) return Form.Ask_save_path(Title, Filter, Suffix, Offered);
    return vcl::askFile(&Form, Title, QFileDialog::AcceptSave, Filter.split(QStringLiteral(";;")),
                        Suffix, Offered);
}

} // namespace

void Tmain::Recordmonitor1Click(QObject* /*Sender*/) {
    if (Recorder) { // chosen again: stop
        End_recording(QString());
        return;
    }
    // A dated name, in the folder of this run's last recording or the documents folder.
    const QString Offered =
        vcl::datedPath(Recording_folder_.isEmpty() ? vcl::documentsFolder() : Recording_folder_,
                       QStringLiteral("tavro-zedi-recording"), QStringLiteral("csv"));
    const QString Path = Ask_path(*this, QStringLiteral("Record monitor to file"),
                                  QStringLiteral("CSV files (*.csv);;All files (*)"),
                                  QStringLiteral("csv"), Offered);
    if (Path.isEmpty()) return;
    Recording_folder_ = QFileInfo(Path).absolutePath();
    QString Error;
    // The file names the tuning it was made with, as the fields hold it now.
    Recorder = TMonitor_recorder::Start(Path, &Error, recording::headOf(Made_with()));
    if (!Recorder)
        throw vcl::Exception(QStringLiteral("Cannot record to %1: %2")
                                 .arg(QDir::toNativeSeparators(Path), Error)
                                 .toStdString());
    Recordmonitor1->setChecked(true);
    // Before the first write, whose failure ends the recording (and the feed).
    Feed().start(QFileInfo(Path).fileName());
    if (!Record_timer) {
        // Twice a second, so that no row waits longer than a second for the disk.
        Record_timer = new vcl::Timer(this, 500, false);
        Record_timer->OnTimer = vcl::bind(this, &Tmain::Record_timerTimer);
    }
    Record_timer->setEnabled(true);
    Record_timerTimer(nullptr);
    if (Status_line) Status_line->Show_recording();
}

void Tmain::Record_timerTimer(QObject* /*Sender*/) {
    if (!Recorder) return;
    // The status line shows the rows on its own beat; a label changed here
    // as well would cost a second repaint each time.
    if (Recorder->Flush()) return;
    // A write error ends the recording; the monitor goes on.
    End_recording(QString());
}

void Tmain::End_recording(const QString& Why) {
    if (!Recorder) return;
    Record_timer->setEnabled(false);
    Recordmonitor1->setChecked(false);
    Feed().end();
    const bool Ok = Recorder->Ended() ? Recorder->Error().isEmpty() : Recorder->Finish();
    const std::unique_ptr<TMonitor_recorder> Ended = std::move(Recorder);
    const QString Name = QFileInfo(Ended->Path()).fileName();
    const QString Shown = QDir::toNativeSeparators(Ended->Path());
    if (Ok) {
        if (Status_line)
            Status_line->Set_part(TStatus_line::Recording,
                                  QStringLiteral("Recorded %1 rows to %2%3")
                                      .arg(Ended->Saved_rows())
                                      .arg(Name, Why.isEmpty() ? QString() : " (" + Why + ")"));
        // The rows have their name, but the disk did not confirm them all.
        if (!Ended->Warnings().isEmpty())
            Report(QStringLiteral("Recording saved to %1, but %2.")
                       .arg(Shown, Ended->Warnings().join(QStringLiteral("; "))));
        return;
    }
    const QString Kept = Ended->Saved_rows() > 0
                             ? QStringLiteral("the first %1 rows are in %2")
                                   .arg(Ended->Saved_rows())
                                   .arg(QDir::toNativeSeparators(Ended->Saved_path()))
                             : QStringLiteral("nothing was saved to %1").arg(Shown);
    if (Status_line)
        Status_line->Set_part(TStatus_line::Recording,
                              QStringLiteral("Recording stopped: %1 (%2 of %3 rows kept)")
                                  .arg(Ended->Error())
                                  .arg(Ended->Saved_rows())
                                  .arg(Ended->Rows()));
    Report(QStringLiteral("Recording stopped: cannot write %1: %2; %3.")
               .arg(Shown, Ended->Error(), Kept));
}

void Tmain::Note_monitor_record(const TMonitor_record& Record, int32_t Step_filtered,
                                int32_t Enc_filtered) {
    if (Status_line) Status_line->Count_record();
    Note_tuning_record(Record, Step_filtered, Enc_filtered);
    if (!Recorder) return;
    // The live point is the row as the file has it: its time and its counts
    // (none yet while the filter gives its starting zeros).
    const auto Sample = recording::sampleOf(
        Recorder->Add(Monitor_row(Record, Step_filtered, Enc_filtered, Filter_samples)));
    if (Sample) Feed().add(*Sample);
}

viewer::LiveFeed& Tmain::Feed() {
    if (!Live_feed) Live_feed = new viewer::LiveFeed(this);
    return *Live_feed;
}

void Tmain::Openrecording1Click(QObject* /*Sender*/) {
    const QString Title = QStringLiteral("Open recording");
    const QString Filter = QStringLiteral("CSV files (*.csv);;All files (*)");
    QString Path;
    if (Ask_open_path) {
        Path = Ask_open_path(Title, Filter);
    } else {
        Path = vcl::askFile(this, Title, QFileDialog::AcceptOpen,
                            Filter.split(QStringLiteral(";;")), QString(), QString());
    }
    if (Path.isEmpty()) return;
    auto* Viewer = new viewer::Window(this, &Feed());
    QString Error;
    if (!Viewer->open(Path, &Error)) {
        delete Viewer;
        throw vcl::Exception(QStringLiteral("Cannot open the recording %1: %2")
                                 .arg(QDir::toNativeSeparators(Path), Error)
                                 .toStdString());
    }
    Viewer->show();
}

QImage Tmain::Scope_picture() const {
    const QImage& Bitmap = scope->picture();
    const QPoint At = Scope_picture_origin;
    QImage Picture(Bitmap.width() + At.x(), Bitmap.height() + 2 * At.y(), QImage::Format_RGB32);
    Picture.fill(Qt::white);
    QPainter Painter(&Picture);
    Painter.drawImage(At, Bitmap);
    // The scale captions, at the rows they stand beside in the window.
    Painter.setFont(m3->font());
    Painter.setPen(Qt::black);
    const vcl::Label* Captions[] = {m3, m2, m1, zero, n1, n2, n3};
    const int Line_height = Painter.fontMetrics().height();
    for (int I = 0; I < 7; ++I) {
        const QRect Box(0, At.y() + I * 30 - Line_height / 2, At.x() - 4, Line_height);
        Painter.drawText(Box, Qt::AlignRight | Qt::AlignVCenter, Captions[I]->caption());
    }
    Painter.end();
    Picture.setText(QStringLiteral("Scope gain"), QString::number(Talk_state.Scope_gain));
    return Picture;
}

void Tmain::Savescopepicture1Click(QObject* /*Sender*/) {
    // Taken before the question: the scope draws on while the dialog is open.
    const QImage Picture = Scope_picture();
    const QString Path = Ask_path(*this, QStringLiteral("Save scope picture"),
                                  QStringLiteral("PNG images (*.png)"), QStringLiteral("png"));
    if (Path.isEmpty()) return;
    const QString Shown = QDir::toNativeSeparators(Path);
    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, "png");
    if (!Writer.write(Picture))
        throw vcl::Exception(QStringLiteral("Cannot save the scope picture to %1: %2")
                                 .arg(Shown, Writer.errorString())
                                 .toStdString());
    // By the shared file rules: a failure leaves no half-written picture and
    // the old file as it was; a symlink is written through, and a target that
    // is no regular file is refused.
    try {
        platform::write_file_atomic(QFile::encodeName(Path).toStdString(),
                                    std::string_view(Png.constData(), size_t(Png.size())));
    } catch (const std::runtime_error& Failure) {
        throw vcl::Exception(QStringLiteral("Cannot save the scope picture to %1: %2")
                                 .arg(Shown, QString::fromLocal8Bit(Failure.what()))
                                 .toStdString());
    }
    Show_note(QStringLiteral("picture saved to ") + Shown);
}
