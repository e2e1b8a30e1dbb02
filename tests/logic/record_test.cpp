// The status line, monitor recording and the scope picture, end to end
// against the simulated drive through a pty.
#include "recording/Head.h"
#include "recording/Recording.h"
#include "support/window_rig.h"

#include "support/failing_sync.h"
#include "vcl/FileDialog.h"
#include "window/Monitor_recorder.h"
#include "window/Status_line.h"
#include "wire/Monitor_record.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace rig;
using Part = TStatus_line::Part;

namespace {

// Reads the text once, without pumping events, so it suits texts that must already stand when a
// click returns. The two helpers below wait for the text instead.
QString part(Tmain& m, Part which) {
    return m.Status_line->Part_text(which);
}

// Keeps pumping events until the text is exactly this one, and gives false if that has not
// happened within timeoutMs.
bool partIs(Tmain& m, Part which, const QString& text, int timeoutMs = 10000) {
    return pumpUntil([&] { return part(m, which) == text; }, timeoutMs);
}

// For texts that end in a changing number, such as the record rate, where an exact comparison
// could not hold.
bool partStartsWith(Tmain& m, Part which, const QString& text) {
    return pumpUntil([&] { return part(m, which).startsWith(text); });
}

// Every save question answered with this path.
void answerWith(Tmain& m, const QString& path) {
    // The path is captured by value because the hook is called long after this function has
    // returned. An empty path plays the operator cancelling the question.
    m.Ask_save_path = [path](const QString&, const QString&, const QString&, const QString&) {
        return path;
    };
}

// The header and the rows, without the notes before them of what the recording was made with.
std::vector<QStringList> csvRows(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives no rows at all, not even a header, so the callers' size
    // checks fail before any row is indexed.
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<QStringList> rows;
    // The newline at the end of the file leaves an empty last piece, which is skipped here.
    // Splitting a row at the commas keeps empty cells, so a row whose last value is missing still
    // counts nine cells.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith("# "))
            rows.push_back(QString::fromLatin1(line).split(','));
    return rows;
}

// Hidden files are listed too, so a leftover temporary file shows up even if its name begins with
// a dot. Folders are not listed.
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(StatusLine, FollowsConnectVersionStartStopReadErrorAndLineError) {
    WindowRig r;
    Tmain& m = *r.main;
    // The line error below is followed as the window has it; waiting for the
    // device to return (which stops polling) is the reconnect tests' business.
    m.Reconnect_auto->setChecked(false);
    const QString port = QString::fromStdString(r.drive->devicePath());
    EXPECT_EQ(part(m, Part::Monitor), "Monitor stopped");

    m.Open->click(); // the full connect, with its waits and the version query
    // Compared once and not waited for: the click has to return with the link and version texts
    // already in place.
    EXPECT_EQ(part(m, Part::Link), port + ": Connected ok");
    EXPECT_EQ(part(m, Part::Version), "Dunex Firmware    2.10 sim");
    EXPECT_EQ(part(m, Part::Monitor), "Monitor stopped");

    m.Start_scope->click();
    // About 20 records a second at the design's 50 ms.
    ASSERT_TRUE(pumpUntil([&] {
        // The rate in the middle of the text varies, so its two ends are compared and the number
        // is checked apart. One record each 50 ms makes 20 a second; asking for more than 10
        // leaves room for a slow machine.
        const QString text = part(m, Part::Monitor);
        return text.startsWith("Monitor running, ") && text.endsWith(" records/s") &&
               m.Status_line->Record_rate() > 10;
    }));

    m.Stop->click();
    EXPECT_TRUE(partIs(m, Part::Monitor, "Monitor stopped"));

    // A dump with an unreadable value: the read message shows.
    r.drive->setResponder([](const std::string& line) -> std::optional<std::string> {
        // The value after "ce" is "1x", which is no number, while "tr 5" is well formed, so one
        // bad value is enough to bring up the message.
        if (line == "1") return "Sim drive\rparameters\rce1x\rtr 5 \r";
        return std::nullopt;
    });
    m.Read_but->click();
    EXPECT_TRUE(partIs(m, Part::Read, "Error reading parameter from drive"));
    // The scripted dump is taken away again so that it has no part in the steps that follow.
    r.drive->setResponder({});

    // Running again, then the device goes away: the line error holds the
    // monitor (its timer runs on, nothing is polled).
    m.Start_scope->click();
    ASSERT_TRUE(partStartsWith(m, Part::Monitor, "Monitor running, "));
    r.drive->hangUp();
    EXPECT_TRUE(partIs(m, Part::Link, port + ": Comm Error"));
    EXPECT_TRUE(partIs(m, Part::Monitor, "Monitor held"));
    // Closing the port is what takes the monitor from held to stopped; the line error alone leaves
    // it held.
    m.Cloze->click();
    EXPECT_TRUE(partIs(m, Part::Monitor, "Monitor stopped"));
}

namespace {

// One reply of the drive, without its closing carriage return, and the values its row must show.
// The first record gives encoder 123, step 45, current 789 and voltage 245. In the file the first
// three are cells 2 to 4, but voltage is cell 8, after the three filtered counts.
struct Scripted {
    std::string line;
    std::optional<int> encoder, step, current, voltage; // none: an empty cell
};

// Records whose counts stay within the spike limit of each other, so the
// filtered counts are the samples of two records earlier.
const std::vector<Scripted> script = {
    {"  m0123,0045   i0789v0245", 123, 45, 789, 245},
    {"  m0124,0046    i0788v0246", 124, 46, 788, 246}, // 'i' at 16, 'v' at 21
    {"  m01x5,0047   i0787v0247", std::nullopt, 47, 787, 247},
    {"  m0126,00 8   i07-6v0248", 126, std::nullopt, std::nullopt, 248},
    {"  m0127,0049   i0785v02?9", 127, 49, 785, std::nullopt},
    {"  m0128;0050", 128, 128, std::nullopt, std::nullopt}, // no comma: step is the encoder field
    {"  m0129,0051   i0783", 129, 51, 783, std::nullopt},
};

} // namespace

TEST(Recording, HasOneRowPerRecordWithTheValuesTheDriveSent) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    // A std::function copies the callable it is given, so the counter is shared: however often the
    // responder is copied, the polls are counted in one place.
    auto sent = std::make_shared<std::atomic<size_t>>(0);
    r.drive->setResponder([sent](const std::string& line) -> std::optional<std::string> {
        if (line != "m") return std::nullopt;
        // The first "m" gets script[0], the seventh script[6], and later ones an empty reply.
        // Without new records the row count stays at seven, and the window's last counts can be
        // compared with the last row.
        const size_t k = (*sent)++;
        // After the script the drive falls silent.
        return k < script.size() ? script[k].line + "\r" : std::string();
    });
    r.openQuickly();
    answerWith(m, path);
    m.Recordmonitor1->click();
    ASSERT_NE(m.Recorder, nullptr);
    EXPECT_TRUE(m.Recordmonitor1->checked());
    EXPECT_TRUE(m.Recordmonitor1->action()->isChecked());
    m.Start_scope->click();
    ASSERT_TRUE(pumpUntil([&] { return m.Recorder->Rows() == int64_t(script.size()); }));
    EXPECT_TRUE(
        partIs(m, Part::Recording, QString("Recording run.csv: %1 rows").arg(script.size())));
    // Taken while the recording is still open and the drive already silent, for the comparison
    // with the last row at the end of the test.
    const int32_t lastStep = m.Talk_state.Step_val, lastEnc = m.Talk_state.Enc_val;

    m.Recordmonitor1->click(); // chosen again: stops
    EXPECT_EQ(m.Recorder, nullptr);
    EXPECT_FALSE(m.Recordmonitor1->checked());
    EXPECT_FALSE(m.Recordmonitor1->action()->isChecked());
    EXPECT_EQ(part(m, Part::Recording), QString("Recorded %1 rows to run.csv").arg(script.size()));
    EXPECT_EQ(filesIn(dir.path()), QStringList{"run.csv"}); // no temporary file left

    const auto rows = csvRows(path);
    ASSERT_EQ(rows.size(), script.size() + 1);
    EXPECT_EQ(rows[0].join(','), TMonitor_recorder::Header);
    // A value that could not be decoded is an empty cell in its own column, but goes into the
    // filter as 0. That is why the expected raw cells and the expected filtered counts are made by
    // two different helpers.
    auto cell = [](const std::optional<int>& v) { return v ? QString::number(*v) : QString(); };
    auto sample = [](const std::optional<int>& v) { return v.value_or(0); };
    qint64 lastMs = -1;
    for (size_t k = 0; k < script.size(); ++k) {
        const QStringList& row = rows[k + 1];
        SCOPED_TRACE(script[k].line);
        ASSERT_EQ(row.size(), 9);
        const QDateTime at = QDateTime::fromString(row[0], Qt::ISODateWithMs);
        EXPECT_TRUE(at.isValid()) << row[0].toStdString();
        EXPECT_LE(std::abs(at.msecsTo(QDateTime::currentDateTime())), 60000);
        // Elapsed milliseconds may repeat when two records come close together, but must not go
        // back. Starting from -1 lets the first row be 0.
        EXPECT_GE(row[1].toLongLong(), lastMs);
        lastMs = row[1].toLongLong();
        EXPECT_EQ(row[2], cell(script[k].encoder));
        EXPECT_EQ(row[3], cell(script[k].step));
        EXPECT_EQ(row[4], cell(script[k].current));
        // The scope's counts: the samples (0 where undecodable) two records
        // back; none for the first two, where the filter gives its own zeros.
        if (k < 2) {
            EXPECT_EQ(row[5], "");
            EXPECT_EQ(row[6], "");
            EXPECT_EQ(row[7], "");
        } else {
            // For k = 4 the source is script[2], with step 47 and an undecodable encoder, so the
            // cells are 47, 0 and 47. For k = 5 it is script[3], with no step and encoder 126,
            // which gives 0, 126 and -126.
            const int step = sample(script[k - 2].step);
            const int enc = sample(script[k - 2].encoder);
            EXPECT_EQ(row[5], QString::number(step));
            EXPECT_EQ(row[6], QString::number(enc));
            EXPECT_EQ(row[7], QString::number(step - enc));
        }
        EXPECT_EQ(row[8], cell(script[k].voltage));
    }
    // The last row must hold the counts the window itself ended with. By the two-record delay they
    // come from script[4]: step 49 and encoder 127.
    EXPECT_EQ(rows.back()[5], QString::number(lastStep));
    EXPECT_EQ(rows.back()[6], QString::number(lastEnc));
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
}

TEST(Recording, OffersADatedNameInTheDocumentsFolderThenWhereTheLastOneWent) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    QStringList offered;
    m.Ask_save_path = [&](const QString&, const QString&, const QString&, const QString& at) {
        offered << at;
        return dir.filePath("run.csv");
    };
    // The time is taken on both sides of the click. If the minute changes in between, the offered
    // name carries one of the two stamps, and either is accepted below.
    const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd-HHmm");
    m.Recordmonitor1->click();
    const QString after = QDateTime::currentDateTime().toString("yyyy-MM-dd-HHmm");
    m.Recordmonitor1->click(); // stop
    m.Recordmonitor1->click();
    m.Recordmonitor1->click();
    // Four clicks but two questions: the second and the fourth click stop a recording and must not
    // ask for a path.
    ASSERT_EQ(offered.size(), 2);
    const QFileInfo first(offered[0]);
    EXPECT_EQ(first.absolutePath(), QFileInfo(vcl::documentsFolder()).absoluteFilePath());
    EXPECT_TRUE(first.fileName() == "tavro-zedi-recording-" + before + ".csv" ||
                first.fileName() == "tavro-zedi-recording-" + after + ".csv")
        << first.fileName().toStdString();
    EXPECT_EQ(QFileInfo(offered[1]).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
}

TEST(Recording, BegunWhileTheMonitorRunsHasTheFiltersCountsFromItsFirstRow) {
    // The filter's history is the run's, not the recording's: only the
    // program's first two records come before it has counts.
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    const QString path = dir.filePath("later.csv");
    r.openQuickly();
    m.Start_scope->click();
    // Waiting for five samples puts the filter well past its first two records before the
    // recording begins, so an empty count in the file could come only from a history started anew.
    ASSERT_TRUE(pumpUntil([&] { return m.Filter_samples >= 5; }));
    answerWith(m, path);
    m.Recordmonitor1->click();
    ASSERT_NE(m.Recorder, nullptr);
    // The recorder is tested for null on each pass, so a recording that ended by itself makes the
    // wait fail instead of crashing the test.
    ASSERT_TRUE(pumpUntil([&] { return m.Recorder && m.Recorder->Rows() >= 3; }));
    m.Recordmonitor1->click();
    const auto rows = csvRows(path);
    // The header and at least three rows; the loop below starts at 1 to pass over the header.
    ASSERT_GE(rows.size(), 4u);
    for (size_t k = 1; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(rows[k].size(), 9);
        EXPECT_FALSE(rows[k][5].isEmpty());
        EXPECT_FALSE(rows[k][7].isEmpty());
    }
}

TEST(Recording, EndsCleanlyAtDisconnectAndAtALineError) {
    for (const bool lineError : {false, true}) {
        SCOPED_TRACE(lineError ? "line error" : "disconnect");
        WindowRig r;
        Tmain& m = *r.main;
        QTemporaryDir dir;
        answerWith(m, dir.filePath("run.csv"));
        r.openQuickly();
        m.Recordmonitor1->click();
        m.Start_scope->click();
        ASSERT_TRUE(pumpUntil([&] { return m.Recorder->Rows() >= 5; }));
        if (lineError)
            r.drive->hangUp();
        else
            m.Cloze->click();
        // The recorder going away is the sign that the file has been finished. After a hang-up
        // this comes only once the window has noticed the error, so it has to be waited for.
        ASSERT_TRUE(pumpUntil([&] { return m.Recorder == nullptr; }));
        EXPECT_TRUE(
            part(m, Part::Recording).endsWith(lineError ? "(line error)" : "(disconnected)"))
            << part(m, Part::Recording).toStdString();
        EXPECT_EQ(filesIn(dir.path()), QStringList{"run.csv"});
        // Five rows had been counted before the end came, so with the header at least six lines
        // must have reached the file.
        EXPECT_GE(csvRows(dir.filePath("run.csv")).size(), 6u);
        EXPECT_TRUE(r.reported.isEmpty());
    }
}

TEST(Recording, EndsWithTheProgramKeepingItsRows) {
    // Declared outside the block so that the folder outlives the window. The rig's destruction is
    // what ends the recording here, and the file is looked at after that.
    QTemporaryDir dir;
    {
        WindowRig r;
        answerWith(*r.main, dir.filePath("run.csv"));
        r.openQuickly();
        r.main->Recordmonitor1->click();
        r.main->Start_scope->click();
        ASSERT_TRUE(pumpUntil([&] { return r.main->Recorder->Rows() >= 3; }));
    }
    EXPECT_EQ(filesIn(dir.path()), QStringList{"run.csv"});
    EXPECT_GE(csvRows(dir.filePath("run.csv")).size(), 4u);
}

TEST(Recording, ASignalClosesTheWindowAsQuitDoesAndTheRecordingGetsItsName) {
    struct Row {
        const char* name;
        int signal;
        bool questionOpen; // the operator's close waits on the question on quitting
    };
    for (const Row& row : {Row{"SIGTERM", SIGTERM, false}, Row{"SIGHUP", SIGHUP, false},
                           Row{"SIGINT while the question is open", SIGINT, true}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        {
            WindowRig r;
            Tmain& m = *r.main;
            m.Quit_on_signals(); // as the program does
            answerWith(m, dir.filePath("run.csv"));
            r.openQuickly();
            m.Recordmonitor1->click();
            m.Start_scope->click();
            ASSERT_TRUE(pumpUntil([&] { return m.Recorder->Rows() >= 3; }));
            // With this set, an ordinary close puts up a question. A signal has no operator to
            // answer it, so the window must go without one.
            m.Values_unstored = true; // "Quit" would ask first
            m.show();
            QTimer signaller;
            signaller.setInterval(20);
            // The signal is raised from a timer because m.close() in the third case does not
            // return while its question is open. The timer still ticks inside the question's own
            // event loop and can reach it there.
            QObject::connect(&signaller, &QTimer::timeout, [&] {
                // Ticks before the question is up are let pass. Otherwise the signal could arrive
                // first and the case would be the same as the two before it.
                if (row.questionOpen && QApplication::activeModalWidget() == nullptr) return;
                // Stopped before raising, so that each case gets one signal and no more.
                signaller.stop();
                raise(row.signal);
            });
            signaller.start();
            if (row.questionOpen) m.close();
            ASSERT_TRUE(pumpUntil([&] { return !m.isVisible(); }));
            // The question that was open must have been closed along with the window, not left
            // waiting for an answer.
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
        } // the program ends
        EXPECT_EQ(filesIn(dir.path()), QStringList{"run.csv"});
        EXPECT_GE(csvRows(dir.filePath("run.csv")).size(), 4u);
    }
}

namespace {

// Lets files of this process grow to a few bytes only, as a full disk does.
struct FileSizeLimit {
    // The limit holds for the whole process, so an object of this type should live no longer than
    // the writes it is meant to break.
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process, so it has to be ignored before the limit
        // is lowered.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a write fails with EFBIG instead
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        // Only the soft limit is lowered. An ordinary process may raise that again up to the hard
        // limit, but could not undo a lowered hard limit, and the destructor would then fail to
        // restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit goes first, so the old handler is not back in force while
    // a write could still run into it.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
};

} // namespace

TEST(Recording, AWriteErrorStopsItKeepsTheWholeRowsAndTheMonitorGoesOn) {
    enum class Fault { fileFull, fileRemoved };
    for (const Fault fault : {Fault::fileFull, Fault::fileRemoved}) {
        SCOPED_TRACE(fault == Fault::fileFull ? "file full" : "file removed");
        WindowRig r;
        Tmain& m = *r.main;
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        answerWith(m, path);
        r.openQuickly();
        // Filled only in the case of the full file. Being a local, it also lifts the limit when an
        // ASSERT leaves the test early.
        std::optional<FileSizeLimit> limit;
        // Set after the port is open and before the recording begins, so the new file is under the
        // limit from its first byte.
        if (fault == Fault::fileFull) limit.emplace(1500);
        m.Recordmonitor1->click();
        m.Start_scope->click();
        if (fault == Fault::fileRemoved) {
            ASSERT_TRUE(pumpUntil([&] { return m.Recorder->Rows() >= 3; }));
            // The file's name is taken from the folder, as the rows are not yet under the chosen
            // name while recording. There must be exactly one file, or the wrong one might be
            // removed.
            const QStringList files = filesIn(dir.path());
            ASSERT_EQ(files.size(), 1);
            // A file that is open can still be written to after its name is removed, so no write
            // fails here by itself. The recording has to notice that the file is gone.
            ASSERT_TRUE(QFile::remove(dir.filePath(files[0])));
        }
        // The rows must first add up to the 1500 bytes, at about 20 a second, hence the long wait.
        ASSERT_TRUE(pumpUntil([&] { return m.Recorder == nullptr; }, 30000));
        // Lifted before the checks, so that nothing else this process writes from here on is cut
        // short.
        limit.reset();
        EXPECT_FALSE(m.Recordmonitor1->checked());
        // One message for the whole failure, although records keep coming after it.
        ASSERT_EQ(r.reported.size(), 1);
        const QString message = r.reported[0];
        EXPECT_TRUE(message.startsWith("Recording stopped: cannot write " + path + ": "))
            << message.toStdString();
        EXPECT_TRUE(part(m, Part::Recording).startsWith("Recording stopped: "))
            << part(m, Part::Recording).toStdString();

        if (fault == Fault::fileFull) {
            EXPECT_TRUE(message.contains("File too large")) << message.toStdString();
            // What was written whole is kept, and nothing else.
            EXPECT_EQ(filesIn(dir.path()), QStringList{"run.csv"});
            const auto rows = csvRows(path);
            ASSERT_GE(rows.size(), 2u);
            // The number in the message has to agree with the file itself: the lines read back,
            // less the header.
            EXPECT_TRUE(message.contains(QString("the first %1 rows are in").arg(rows.size() - 1)))
                << message.toStdString();
            EXPECT_LE(QFileInfo(path).size(), 1500);
            // A row cut off by the limit would have fewer cells; nine in each shows that the
            // broken end was taken away.
            for (const QStringList& row : rows)
                EXPECT_EQ(row.size(), 9);
        } else {
            EXPECT_TRUE(message.contains("the file was removed; nothing was saved"))
                << message.toStdString();
            EXPECT_TRUE(filesIn(dir.path()).isEmpty());
        }

        // The monitor runs on.
        EXPECT_FALSE(m.Talk_state.Poll_paused);
        EXPECT_TRUE(m.Com_timer->enabled());
        // Counted from this moment, so that ten more polls prove the drive is still being asked
        // after the recording has failed. The status text alone could be left over.
        const size_t polls = r.drive->state().pollsReceived;
        EXPECT_TRUE(pumpUntil([&] { return r.drive->state().pollsReceived >= polls + 10; }));
        EXPECT_TRUE(partStartsWith(m, Part::Monitor, "Monitor running, "));
    }
}

TEST(Recording, AFolderThatTakesNoFileIsACleanRefusal) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    answerWith(m, dir.filePath("missing/run.csv"));
    m.Recordmonitor1->click();
    EXPECT_EQ(m.Recorder, nullptr);
    EXPECT_FALSE(m.Recordmonitor1->checked());
    EXPECT_FALSE(m.Recordmonitor1->action()->isChecked());
    ASSERT_EQ(r.reported.size(), 1);
    EXPECT_EQ(r.reported[0], "Cannot record to " + dir.filePath("missing/run.csv") +
                                 ": No such file or directory");
    // A cancelled question does nothing at all.
    answerWith(m, QString());
    m.Recordmonitor1->click();
    EXPECT_EQ(m.Recorder, nullptr);
    EXPECT_EQ(r.reported.size(), 1);
}

TEST(Recording, RowsAreInAVisibleFileWhileRecordingAndAreNeverDeleted) {
    enum class End { renameFails, syncFails, throughALink };
    for (const End end : {End::renameFails, End::syncFails, End::throughALink}) {
        SCOPED_TRACE(end == End::renameFails ? "rename fails"
                     : end == End::syncFails ? "sync fails"
                                             : "through a link");
        WindowRig r;
        Tmain& m = *r.main;
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        const QString real = dir.filePath("real.csv");
        if (end == End::throughALink) {
            // The link points to real.csv, which does not exist yet. The recording has to follow
            // it and create the file it names.
            ASSERT_TRUE(QFile::link(real, path));
        }
        answerWith(m, path);
        r.openQuickly();
        m.Recordmonitor1->click();
        m.Start_scope->click();
        ASSERT_TRUE(pumpUntil([&] { return m.Recorder->Rows() >= 5; }));
        m.Record_timerTimer(nullptr); // the rows on the disk now
        // The temporary file lies beside the file that is finally written. Through the link that
        // is real.csv.partial, not run.csv.partial.
        const QString partial = (end == End::throughALink ? real : path) + ".partial";
        // A crash now would leave them where the operator finds them.
        EXPECT_GE(csvRows(partial).size(), 6u);
        std::optional<support::FailingSync> failing;
        if (end == End::renameFails) {
            // A folder now takes the chosen name, after the check at the start has passed. A file
            // cannot be renamed onto a folder, so the rows have to stay in the partial file and
            // the message has to say where.
            ASSERT_TRUE(QDir(dir.path()).mkdir("run.csv"));
        }
        // Set up only now, so that the earlier write to the disk succeeds and just the stop meets
        // the failing sync. The file still gets its name in that case, but the operator is told.
        if (end == End::syncFails) failing.emplace();
        m.Recordmonitor1->click(); // stop
        failing.reset();
        switch (end) {
        case End::renameFails:
            ASSERT_EQ(r.reported.size(), 1);
            EXPECT_TRUE(r.reported[0].contains("rows are in " + partial))
                << r.reported[0].toStdString();
            EXPECT_GE(csvRows(partial).size(), 6u);
            break;
        case End::syncFails:
            ASSERT_EQ(r.reported.size(), 1);
            EXPECT_TRUE(r.reported[0].startsWith("Recording saved to " + path + ", but "))
                << r.reported[0].toStdString();
            EXPECT_GE(csvRows(path).size(), 6u);
            EXPECT_EQ(filesIn(dir.path()), QStringList{"run.csv"});
            break;
        case End::throughALink:
            EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
            // A rename onto the link itself would have put a regular file in its place; the link
            // must still be there, with the rows in its target.
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            EXPECT_GE(csvRows(real).size(), 6u);
            break;
        }
    }
}

TEST(Recording, ATargetThatIsNoRegularFileIsRefusedAtTheStart) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.csv");
    // An ordinary open of a FIFO for writing waits until someone reads from it, which would hang
    // the window. The refusal therefore has to come from the kind of file, not from a failed
    // write.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    answerWith(m, fifo);
    m.Recordmonitor1->click();
    EXPECT_EQ(m.Recorder, nullptr);
    ASSERT_EQ(r.reported.size(), 1);
    EXPECT_EQ(r.reported[0], "Cannot record to " + fifo + ": not a regular file");
    EXPECT_FALSE(QFileInfo::exists(fifo + ".partial"));
    EXPECT_FALSE(QFileInfo(fifo).isFile()); // still the FIFO
}

TEST(ScopePicture, IsTheBitmapAsOnScreenWithItsCaptions) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    const QString path = dir.filePath("scope.png");
    {
        QFile old(path); // an older file in its place is replaced
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not a picture");
    }
    m.ck_step_enc->click(); // traces in three colours
    r.openQuickly();
    m.Start_scope->click();
    ASSERT_TRUE(r.waitLines(20));
    // Stopped before saving, so that no new trace is drawn between the saved picture and the
    // bitmap it is compared with.
    m.Stop->click();
    answerWith(m, path);
    m.Savescopepicture1->click();
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
    EXPECT_EQ(filesIn(dir.path()), QStringList{"scope.png"});
    EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Note), "picture saved to " + path);

    QImage saved(path, "png");
    ASSERT_FALSE(saved.isNull());
    // Both sides are brought to the same pixel format, since images of different formats need not
    // compare equal even when they look the same.
    const QImage bitmap = m.scope->picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(bitmap.size(), QSize(580, 180));
    // The saved picture is larger than the bitmap, so the part that starts at Scope_picture_origin
    // is cut out for the comparison.
    const QImage inside = saved.convertToFormat(QImage::Format_RGB32)
                              .copy(QRect(Tmain::Scope_picture_origin, bitmap.size()));
    EXPECT_EQ(inside, bitmap);
    // The captions are drawn on the margin, left of the bitmap.
    const QImage margin = saved.copy(0, 0, Tmain::Scope_picture_origin.x(), saved.height());
    // Made in the margin's own size and format, so that a difference below can come only from
    // something drawn there. What the captions say is not checked.
    QImage white(margin.size(), margin.format());
    white.fill(Qt::white);
    EXPECT_NE(margin, white);
    EXPECT_EQ(saved.text("Scope gain"), "1");
}

TEST(ScopePicture, AFolderThatTakesNoFileLeavesNothingBehind) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    answerWith(m, dir.filePath("missing/scope.png"));
    m.Savescopepicture1->click();
    ASSERT_EQ(r.reported.size(), 1);
    EXPECT_TRUE(r.reported[0].startsWith("Cannot save the scope picture to " +
                                         dir.filePath("missing/scope.png") + ": "))
        << r.reported[0].toStdString();
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

TEST(SaveDialogs, AddTheSuffixBeforeAskingToReplaceAFile) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    struct Row {
        const char* name;
        vcl::MenuItem* item;
        QString typed;
        QString file;
    };
    for (const Row& row : {Row{"recording", m.Recordmonitor1, "run", "run.csv"},
                           Row{"picture", m.Savescopepicture1, "scope", "scope.png"}}) {
        SCOPED_TRACE(row.name);
        const QString kept = dir.filePath(row.file);
        {
            QFile old(kept);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("kept");
        }
        // The operator types the bare name into the dialog, is asked about
        // the file it will write, and says no.
        bool ownDialog = false;
        bool typed = false;
        QString question;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        // This runs inside the event loops of the dialogs that the click below opens. The first
        // tick on the file dialog types the name, the next on the message box answers no, and a
        // further one on the file dialog cancels it, which lets the click return.
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                question = box->text();
                box->button(QMessageBox::No)->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                if (typed) {
                    dialog->reject();
                    return;
                }
                // Set before the ASSERT below, which leaves only this lambda. If the name field is
                // not found, the next tick then cancels the dialog, and the test does not hang.
                typed = true;
                // The name field is looked up as a child widget, which works only with Qt's own
                // dialog and not with the desktop's native one.
                ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
                // The bare name must be resolved in the folder that holds the older file, or there
                // would be nothing to replace and no question.
                dialog->setDirectory(dir.path());
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                name->setText(row.typed);
                // Queued: this timer does not fire again inside its own tick.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        });
        operatorHand.start();
        row.item->click();
        operatorHand.stop();
        EXPECT_TRUE(ownDialog);
        // "run" was typed, so "run.csv" in the question shows that the suffix was added before the
        // check for an existing file.
        EXPECT_TRUE(question.contains(row.file)) << question.toStdString();
        EXPECT_FALSE(m.Recorder);
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "kept");
    }
    EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join("; ").toStdString();
}

TEST(Recording, NamesTheTuningItWasMadeWithAndWhereEachValueCameFrom) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    answerWith(m, path);
    r.openAndRead();
    m.LP_spin->setValue(450); // edited, not sent
    m.Recordmonitor1->click();
    m.Start_scope->click();
    // Three records with counts, after the filter's starting zeros.
    ASSERT_TRUE(pumpUntil([&] { return m.Recorder->Rows() >= Spike_filter_fill + 3; }));
    m.Recordmonitor1->click();

    recording::Recording rec;
    recording::Problem problem;
    ASSERT_TRUE(recording::readFile(path.toStdString(), rec, problem)) << problem.reason;
    const recording::MadeWith made = recording::madeWithOf(rec);
    EXPECT_EQ(made.port, r.drive->devicePath());
    ASSERT_TRUE(made.hasSettings);
    EXPECT_EQ(made.settings.Correction_speed, 450);
    EXPECT_EQ(made.settings.Threshold, 10);
    EXPECT_EQ(made.settings.Config_bits, "00101001");
    // Looks up one setting's text, which is the value followed by its origin in brackets. An
    // unknown name gives an empty string, so the comparison fails and shows it.
    const auto source = [&](const char* name) {
        for (const auto& [setting, text] : recording::settingTexts(made))
            if (setting == name) return text;
        return std::string();
    };
    EXPECT_EQ(source("correction_speed"), "450 (pending)");
    EXPECT_EQ(source("threshold"), "10 (read)");
    EXPECT_EQ(source("closed_loop_off"), "0 (read)");
    EXPECT_GE(rec.samples.size(), 3u);
}
