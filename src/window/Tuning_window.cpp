/*
 * Tests several values of one drive setting with jogs, compares them in a picture and a table, and
 * lets the operator apply, discard or save the run. Start_test runs the whole sweep inside the
 * click's handler; the sweep reaches the drive through TWindow_drive and reports through
 * Progress_view, which collects finished values in Live_. Events are still handled meanwhile, so
 * other handlers run inside Start_test: Running_ holds back those that must wait, and Stop_asked_
 * carries the wish to stop into the sweep. At the end Result_ takes over from Live_ as the source
 * of what is shown and saved.
 */
#include "window/Tuning_window.h"

#include "platform/Files.h"
#include "recording/Head.h"
#include "tuning/Report.h"
#include "vcl/Application.h"
#include "vcl/FileDialog.h"
#include "viewer/Overlay.h"
#include "window/talk_com.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The main window's procedures as the sweep needs them.
class TWindow_drive final : public tuning::Drive {
public:
    // Stop is kept as a reference, not copied: the window sets its flag while the sweep runs, and
    // both take and stopRequested must see the change.
    TWindow_drive(Tmain& Main, const bool& Stop) : Main_(Main), Stop_(Stop) {}
    tuning::Answer set(char Letter, int32_t Value) override {
        return Main_.Tuning_set(Letter, Value);
    }
    tuning::Answer jog(char Letter) override { return Main_.Tuning_jog(Letter); }
    bool take(std::chrono::steady_clock::time_point Until,
              std::vector<recording::Row>& Rows) override {
        return Main_.Tuning_take(Until, Rows, Stop_);
    }
    std::optional<int32_t> read(char Letter, std::string& Why) override {
        return Main_.Tuning_read(Letter, Why);
    }
    bool stopRequested() override {
        // Stop, Escape and closing the window are events: they come in while the sweep
        // waits, and between its steps too.
        vcl::processMessages();
        return Stop_;
    }
    std::chrono::steady_clock::time_point began() const override { return Main_.Tuning_began(); }

private:
    Tmain& Main_;
    const bool& Stop_;
};

QString Mark(bool Ok) {
    return Ok ? QStringLiteral("\u2713 ") : QStringLiteral("\u2717 ");
}

} // namespace

// Each value's figures and moves as soon as its step test has ended.
class TTuning_window::Progress_view final : public tuning::Progress {
public:
    explicit Progress_view(TTuning_window& Window) : Window_(Window) {}
    // Index counts from 0, so the text adds 1. The total is the commas in the field plus 1:
    // "150,300,450,600" has three, which gives 4. The field is disabled during a test, so the
    // total cannot shift under it.
    void valueBegins(size_t Index, int32_t Value) override {
        Window_.Status_label->setText(
            QStringLiteral("Testing %1 %2 (%3 of %4)...")
                .arg(QString::fromLatin1(Window_.Setting().caption))
                .arg(Value)
                .arg(Index + 1)
                .arg(Window_.Values_edit->text().count(QLatin1Char(',')) + 1));
    }
    // Keeps a copy of the run in Live_ before drawing, since Show_progress draws from Live_ and
    // not from its argument.
    void valueDone(size_t /*Index*/, const tuning::ValueRun& Run) override {
        Window_.Live_.push_back(Run);
        Window_.Show_progress(Window_.Live_.size());
    }
    void note(const std::string& Text) override {
        Window_.Status_label->setText(QString::fromStdString(Text) + QStringLiteral("..."));
    }

private:
    TTuning_window& Window_;
};

TTuning_window::TTuning_window(Tmain* Main) : QWidget(Main, Qt::Window), Main_(Main) {
    setObjectName(QStringLiteral("Tuning_window"));
    setWindowTitle(QStringLiteral("Tuning assistant"));
    resize(1100, 720);

    // The items go in before currentIndexChanged is connected further down. The first item moves
    // the index from -1 to 0, and the handler would then write to Values_edit, which does not
    // exist yet.
    Setting_box = new QComboBox;
    for (const tuning::Setting& S : tuning::settings)
        Setting_box->addItem(QString::fromLatin1(S.caption));
    Values_edit = new QLineEdit(QStringLiteral("150,300,450,600"));
    Pairs_box = new QSpinBox;
    Pairs_box->setRange(tuning::minPairs, tuning::maxPairs);
    Pairs_box->setValue(tuning::defaultPairs);
    Pairs_box->setSuffix(QStringLiteral(" pairs of jogs"));
    Start_button = new QPushButton(QStringLiteral("&Start test"));
    Stop_button = new QPushButton(QStringLiteral("S&top"));
    Stop_button->setEnabled(false);
    Confirm_box =
        new QCheckBox(QStringLiteral("The axis may &turn by one jog (one turn) each way"));
    Checks_label = new QLabel;
    Checks_label->setTextFormat(Qt::PlainText);
    Status_label = new QLabel;
    Status_label->setWordWrap(true);
    Recommendation_label = new QLabel;
    Recommendation_label->setWordWrap(true);
    // A widget hands out its font as a copy, so the bold one has to be set back on the label.
    QFont Bold = Recommendation_label->font();
    Bold.setBold(true);
    Recommendation_label->setFont(Bold);
    Table = new QTableWidget;
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->verticalHeader()->setVisible(false);
    Overlay = new viewer::Overlay;
    Apply_button = new QPushButton(QStringLiteral("&Apply"));
    Discard_button = new QPushButton(QStringLiteral("&Discard"));
    Save_button = new QPushButton(QStringLiteral("Sa&ve run..."));

    auto* Plan = new QHBoxLayout;
    Plan->addWidget(new QLabel(QStringLiteral("Setting")));
    Plan->addWidget(Setting_box);
    Plan->addWidget(new QLabel(QStringLiteral("values")));
    Plan->addWidget(Values_edit, 1);
    Plan->addWidget(Pairs_box);
    Plan->addWidget(Start_button);
    Plan->addWidget(Stop_button);
    auto* Checks = new QVBoxLayout;
    Checks->addWidget(new QLabel(QStringLiteral("Before any motion:")));
    Checks->addWidget(Checks_label);
    Checks->addWidget(Confirm_box);
    Checks->addWidget(Status_label);
    Checks->addStretch();
    auto* Middle = new QHBoxLayout;
    Middle->addLayout(Checks, 1);
    Middle->addWidget(Overlay, 2);
    auto* Choice = new QHBoxLayout;
    Choice->addWidget(Recommendation_label, 1);
    Choice->addWidget(Apply_button);
    Choice->addWidget(Discard_button);
    Choice->addWidget(Save_button);
    // The widgets above were made without a parent. Adding the inner layouts to this one, which is
    // installed on the window, makes them the window's children, and so they are deleted with it.
    auto* All = new QVBoxLayout(this);
    All->addLayout(Plan);
    All->addLayout(Middle, 3);
    All->addWidget(Table, 2);
    All->addLayout(Choice);

    connect(Start_button, &QPushButton::clicked, this, [this] { Start_test(); });
    connect(Stop_button, &QPushButton::clicked, this, [this] { Stop_test(); });
    connect(Apply_button, &QPushButton::clicked, this, [this] { Apply(); });
    connect(Discard_button, &QPushButton::clicked, this, [this] { Discard(); });
    // Ask_save_path, when set, answers in place of the file dialog. An empty path means that no
    // file was chosen and ends the save without a message.
    connect(Save_button, &QPushButton::clicked, this, [this] {
        const QString Folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString Suggested =
            QDir(Folder.isEmpty() ? QDir::homePath() : Folder)
                .filePath(QStringLiteral("tavro-zedi-tuning-%1.csv")
                              .arg(QDate::currentDate().toString(Qt::ISODate)));
        const QString Path = Ask_save_path ? Ask_save_path(Suggested)
                                           : vcl::askFile(this, QStringLiteral("Save tuning run"),
                                                          QFileDialog::AcceptSave,
                                                          {QStringLiteral("CSV files (*.csv)")},
                                                          QStringLiteral("csv"), Suggested);
        if (Path.isEmpty()) return;
        QString Error;
        if (!Save_run(Path, &Error))
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("The run was not saved to %1: %2 (a file "
                                                "already there is unchanged).")
                                     .arg(QDir::toNativeSeparators(Path), Error));
    });
    // Each setting has its own range of sensible values, so a change of setting replaces whatever
    // was typed with that setting's starting list. The list for index 0 is the same as the field's
    // first text.
    connect(Setting_box, &QComboBox::currentIndexChanged, this, [this] {
        Values_edit->setText(Setting_box->currentIndex() == 0 ? QStringLiteral("150,300,450,600")
                                                              : QStringLiteral("2,5,10,20"));
        Refresh_checks();
    });
    // Start_test unticks the box in code when a test ends, and that comes through here too, so the
    // checks and the start button follow at once.
    connect(Confirm_box, &QCheckBox::toggled, this, [this] { Refresh_checks(); });
    // The readiness depends on the main window's state, and nothing here is connected to its
    // changes, so it is asked for twice a second. A running test or a hidden window skips the
    // work.
    Checks_timer_ = new QTimer(this);
    Checks_timer_->setInterval(500);
    connect(Checks_timer_, &QTimer::timeout, this, [this] {
        if (!Running_ && isVisible()) Refresh_checks();
    });
    Checks_timer_->start();
    Show_result();
    Refresh_checks();
}

TTuning_window::~TTuning_window() = default;

// The box was filled in the order of tuning::settings, so its index is also the index there. A
// combo box with nothing selected reports -1, which is raised to 0 to stay inside the table.
const tuning::Setting& TTuning_window::Setting() const {
    return tuning::settings[std::max(0, Setting_box->currentIndex())];
}

// Shows the state of each condition and allows a start only when no test runs and tuning::refusals
// finds nothing against it. Start_test asks the same question again for itself.
void TTuning_window::Refresh_checks() {
    const tuning::Readiness Ready = Main_->Tuning_readiness(Confirm_box->isChecked());
    QStringList Lines;
    Lines << Mark(Ready.connected) + QStringLiteral("Connected to a drive");
    Lines << Mark(Ready.settingsRead) +
                 QStringLiteral("The drive's settings read in this connection (\"Read Drive\")");
    Lines << Mark(Ready.nothingPending) +
                 QStringLiteral("No edits waiting to be sent (\"Update Drive\" or \"Read Drive\")");
    // Whether the drive is enabled may be unknown; an empty value gets the cross, just like a
    // drive known to be disabled.
    Lines << Mark(Ready.enabled.value_or(false)) +
                 QStringLiteral("The drive enabled (\"Enable Drive\" in this connection)");
    Lines << Mark(Ready.closedLoop) + QStringLiteral("The drive's loop closed (as read)");
    Lines << Mark(Ready.confirmed) + QStringLiteral("The axis may turn (ticked below)");
    Checks_label->setText(Lines.join(QLatin1Char('\n')));
    Start_button->setEnabled(!Running_ && tuning::refusals(Ready).empty());
}

// Running_ is set first because Show_result and Refresh_checks, called below, both decide from it
// which buttons may be used.
void TTuning_window::Set_running(bool On) {
    Running_ = On;
    Stop_button->setEnabled(On);
    for (QWidget* W :
         std::initializer_list<QWidget*>{Setting_box, Values_edit, Pairs_box, Confirm_box,
                                         Apply_button, Discard_button, Save_button})
        W->setEnabled(!On);
    if (On) Start_button->setEnabled(false);
    // The loop above has just enabled Apply, Discard and Save whatever the outcome. Show_result
    // sets them again from Result_, so it has to come after the loop.
    if (!On) Show_result();
    Refresh_checks();
}

// Returns only when the sweep has ended. Clicks handled during the sweep can come back in here,
// and the test of Running_ keeps a second sweep from starting inside the first.
void TTuning_window::Start_test() {
    if (Running_) return;
    tuning::Plan Plan;
    Plan.setting = &Setting();
    // Why keeps the first problem found, in the order values, plan, readiness: each later check
    // writes to it only while it is empty. Nothing has been changed or sent when a problem ends
    // the start.
    std::string Why;
    const auto Values = tuning::parseValues(Values_edit->text().toStdString(), Why);
    if (Values) Plan.values = *Values;
    Plan.pairs = Pairs_box->value();
    if (Why.empty()) Why = tuning::planProblem(Plan);
    // The start button may show a state up to half a second old, so the readiness is taken afresh
    // here, directly before the test.
    const tuning::Readiness Ready = Main_->Tuning_readiness(Confirm_box->isChecked());
    const auto Refusals = tuning::refusals(Ready);
    if (Why.empty() && !Refusals.empty()) Why = "not ready: " + Refusals.front();
    if (!Why.empty()) {
        Status_label->setText(QString::fromStdString(Why));
        return;
    }
    // The flag still holds the stop of an earlier test, if there was one, and would end this sweep
    // early. The old result must go as well, since Show_result prefers Result_ to Live_ and would
    // draw the earlier run during this one.
    Stop_asked_ = false;
    Result_.reset();
    Live_.clear();
    Set_running(true);
    // What the run is made with: the drive's settings as they were before it.
    Made_with_ = Main_->Made_with();
    // The value in force before the test is handed to the sweep as the old one, so it is read
    // before Begin_tuning and before any tested value is set.
    const int32_t Old = Main_->Tuning_value(Plan.setting->letter);
    // The limit goes to the sweep and also sets the picture's scale: 100 gives 100 + 50 = 150,
    // while 4 gives only 6 and is raised to 10.
    const int32_t Limit = Main_->Tuning_error_limit();
    // One scale for every value, fixed before the first record: past the error limit by half,
    // so that what ended a test still shows.
    Overlay->setScale(3.0, std::max(10, Limit + Limit / 2));
    Main_->Begin_tuning();
    // Both adapters hold references to this window or its members and live on the stack, which is
    // enough because the sweep uses them only until it returns.
    TWindow_drive Drive(*Main_, Stop_asked_);
    Progress_view View(*this);
    tuning::Result Result =
        tuning::sweep(Drive, Plan, Old, {Limit, Main_->Tuning_time_allowed()}, &View);
    Main_->End_tuning();
    // Result_ must be filled before Set_running(false), whose call of Show_result draws the
    // finished run and decides the buttons from it.
    Result_ = std::move(Result);
    Set_running(false);
    QString Said = QString::fromStdString(tuning::summaryText(*Result_)).trimmed();
    Status_label->setText(Said);
    // A test stopped, or cut short by the drive, leaves the confirmation to be given again.
    Confirm_box->setChecked(false);
}

// Only raises the flag. The sweep is further down the call stack and ends in its own time, after
// it has next looked at the flag; Start_test then does the closing steps.
void TTuning_window::Stop_test() {
    if (Running_) Stop_asked_ = true;
}

// The runs so far are wrapped in a partial result, because figuresTable takes a whole one.
// Show_result draws the traces from Live_, as Result_ is empty during a test, and leaves the table
// to the call after it.
void TTuning_window::Show_progress(size_t /*Done*/) {
    tuning::Result Partial;
    Partial.plan.setting = &Setting();
    Partial.runs = Live_;
    Show_result();
    Show_table(tuning::figuresTable(Partial));
}

// Rows[0] holds the titles and must be there: five rows make a table of four, and Rows[1] lands in
// table row 0. The table owns the items it is given and deletes those they replace.
void TTuning_window::Show_table(const tuning::Table& Rows) {
    Table->setRowCount(int(Rows.size()) - 1);
    Table->setColumnCount(int(Rows[0].size()));
    QStringList Titles;
    for (const std::string& T : Rows[0])
        Titles << QString::fromStdString(T);
    Table->setHorizontalHeaderLabels(Titles);
    for (size_t R = 1; R < Rows.size(); ++R)
        for (size_t C = 0; C < Rows[R].size(); ++C)
            Table->setItem(int(R) - 1, int(C),
                           new QTableWidgetItem(QString::fromStdString(Rows[R][C])));
    Table->resizeColumnsToContents();
}

// Draws the finished run or, while there is none, the values done so far. It also sets Apply,
// Discard and Save, so it is called after each change of Result_ or Live_ that should be seen.
void TTuning_window::Show_result() {
    const std::vector<tuning::ValueRun>& Runs = Result_ ? Result_->runs : Live_;
    std::vector<viewer::Overlay::Series> Series;
    for (const tuning::ValueRun& Run : Runs) {
        viewer::Overlay::Series S;
        S.name = QStringLiteral("%1 %2").arg(QString::fromLatin1(Setting().caption)).arg(Run.value);
        // Spikes are given as indexes into the samples. Marking them in a list of the same length
        // lets the loop over each move skip them without a search.
        const auto& Samples = Run.recording.samples;
        std::vector<bool> Left_out(Samples.size(), false);
        for (const recording::Spike& Spike : Run.analysis.spikes)
            Left_out[Spike.index] = true;
        for (const recording::Move& M : Run.analysis.moves) {
            // A move that was cut gets no trace.
            if (M.cut != recording::Move::Cut::None) continue;
            viewer::Overlay::Move Trace;
            for (size_t I = M.first > 0 ? M.first - 1 : 0; I < M.restEnd; ++I) {
                // A spike decides no figure, and draws no stroke across the picture either.
                if (Left_out[I]) continue;
                // Times count from the move's own start, so moves made at different moments lie
                // over each other. The loop begins one sample before the move's first, except at
                // index 0, where subtracting 1 from an unsigned index would wrap round.
                Trace.t.push_back(Samples[I].t - M.start);
                // The error is the step count less the encoder count, multiplied by the move's
                // direction so that jogs both ways can be compared: with a direction of -1, a
                // difference of -12 is drawn as 12.
                Trace.error.push_back(
                    double(recording::countDifference(Samples[I].step, Samples[I].encoder)) *
                    M.direction());
            }
            S.moves.push_back(std::move(Trace));
        }
        Series.push_back(std::move(S));
    }
    Overlay->setSeries(Series);
    if (!Result_) {
        // With runs in Live_ the table is left alone, since Show_progress fills it right after
        // this call. With none, as after Discard, the old figures are cleared.
        if (Runs.empty()) {
            Table->setRowCount(0);
            Table->setColumnCount(0);
        }
        Recommendation_label->setText(QString());
        Apply_button->setEnabled(false);
        Discard_button->setEnabled(false);
        Save_button->setEnabled(false);
        return;
    }
    Show_table(tuning::figuresTable(*Result_));
    Recommendation_label->setText(
        Result_->recommendation
            ? QStringLiteral("Recommended: ") +
                  QString::fromStdString(Result_->recommendation->reason) + QLatin1Char('.')
            : QString::fromStdString(Result_->noRecommendation) + QLatin1Char('.'));
    // Table row R stands for runs[R], and Chosen_value relies on the same order. Selecting the
    // recommended row shows it among the others and makes it the choice until the operator selects
    // another.
    if (Result_->recommendation)
        for (size_t R = 0; R < Result_->runs.size(); ++R)
            if (Result_->runs[R].value == Result_->recommendation->value) Table->selectRow(int(R));
    // Comes after the table is filled and the row selected, because Chosen_value reads the
    // selection.
    Apply_button->setEnabled(!Running_ && Chosen_value().has_value());
    Discard_button->setEnabled(!Running_);
    Save_button->setEnabled(!Running_);
}

// The selected row goes before the recommendation, so the operator can overrule it. The row is
// checked against the number of runs before it is used as an index; without a usable row the
// recommendation counts, and without that there is no value.
std::optional<int32_t> TTuning_window::Chosen_value() const {
    if (!Result_) return std::nullopt;
    const auto Rows =
        Table->selectionModel() ? Table->selectionModel()->selectedRows() : QModelIndexList();
    if (!Rows.isEmpty() && size_t(Rows.first().row()) < Result_->runs.size())
        return Result_->runs[size_t(Rows.first().row())].value;
    if (Result_->recommendation) return Result_->recommendation->value;
    return std::nullopt;
}

// The setting is taken from the run's plan and not from Setting_box, which the operator may have
// changed since the test.
void TTuning_window::Apply() {
    const auto Value = Chosen_value();
    if (!Result_ || !Value) return;
    Main_->Apply_tuning(Result_->plan.setting->letter, *Value);
    Status_label->setText(
        QStringLiteral("%1 %2 is pending in the main window: \"Update Drive\" sends it, "
                       "\"Burn to Drive\" then stores it.")
            .arg(QString::fromLatin1(Result_->plan.setting->caption))
            .arg(*Value));
}

// Live_ has to be emptied along with Result_: Show_result falls back to it and would draw the
// discarded run again.
void TTuning_window::Discard() {
    Result_.reset();
    Live_.clear();
    Show_result();
    Status_label->setText(QStringLiteral("The run was discarded; the drive holds what it held."));
}

// False without a result, and then Error is left untouched. Error may be null when the caller does
// not want the reason.
bool TTuning_window::Save_run(const QString& Path, QString* Error) {
    if (!Result_) return false;
    const QDateTime Now = QDateTime::currentDateTime();
    // The offset from UTC is in seconds, so a clock two hours ahead gives 7200.
    const std::string Text = tuning::runFileText(*Result_, Made_with_, Now.offsetFromUtc());
    try {
        platform::write_file_atomic(QFile::encodeName(Path).toStdString(), Text);
    } catch (const std::exception& Failure) {
        if (Error) *Error = QString::fromStdString(Failure.what());
        return false;
    }
    Status_label->setText(
        QStringLiteral("The run was saved to %1.").arg(QDir::toNativeSeparators(Path)));
    return true;
}

void TTuning_window::keyPressEvent(QKeyEvent* Event) {
    // Escape stops a test wherever the focus is in the window: no control here takes it.
    if (Event->key() == Qt::Key_Escape) {
        // Without a test this does nothing, yet the key still counts as handled.
        Stop_test();
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TTuning_window::closeEvent(QCloseEvent* Event) {
    // A test under way ends first, with the old value put back; then the window may go.
    if (Running_) {
        // The sweep is still on the call stack and uses this window, so the close is refused and
        // only the stop is asked for. Nothing remembers the refused close: the window goes at a
        // later one, made once Running_ is false.
        Stop_test();
        Event->ignore();
        return;
    }
    QWidget::closeEvent(Event);
}
