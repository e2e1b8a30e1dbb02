#include "window/Status_line.h"

#include "window/Monitor_recorder.h"
#include "window/talk_com.h"

#include <QFileInfo>

#include <QFontMetrics>
#include <QResizeEvent>

namespace {
// Clock ticks (100 ms) from one refresh of the monitor part to the next.
constexpr int Refresh_ticks = 5;
// What a part keeps however little room the line has: its first characters.
constexpr const char* Shortest_part = "Mon…";
} // namespace

// A part of the status line. It asks for its whole text's width and takes
// less: the status bar's layout gives it what the window's width leaves, and
// the part shows as much as fits. A label's minimum is its whole text, which
// made the window widen as the line grew.
class TStatus_part : public vcl::Label {
public:
    explicit TStatus_part(QWidget* Parent) : vcl::Label(Parent) {}

    const QString& Full() const { return Full_; }
    void Set_full(const QString& Text) {
        if (Full_ == Text) return;
        Full_ = Text;
        Fit();
        updateGeometry();
    }

    QSize sizeHint() const override {
        const QMargins Around = contentsMargins();
        return QSize(fontMetrics().horizontalAdvance(Full_) + Around.left() + Around.right(),
                     fontMetrics().height() + Around.top() + Around.bottom());
    }
    QSize minimumSizeHint() const override {
        const QMargins Around = contentsMargins();
        const int Shortest = fontMetrics().horizontalAdvance(QString::fromUtf8(Shortest_part)) +
                             Around.left() + Around.right();
        return QSize(std::min(Shortest, sizeHint().width()), sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent* Event) override {
        vcl::Label::resizeEvent(Event);
        Fit();
    }

private:
    void Fit() {
        const int Room = contentsRect().width();
        const QFontMetrics Metrics = fontMetrics();
        const bool Fits = Metrics.horizontalAdvance(Full_) <= Room;
        const QString Shown = Fits ? Full_ : Metrics.elidedText(Full_, Qt::ElideRight, Room);
        if (text() != Shown) setText(Shown);
        const QString Tip = Fits ? QString() : Full_;
        if (toolTip() != Tip) setToolTip(Tip);
    }

    QString Full_; // the part's text; text() is what of it is shown
};

TStatus_line::TStatus_line(Tmain* Form) : QStatusBar(Form), Form_(Form) {
    setObjectName(QStringLiteral("Status_line"));
    setSizeGripEnabled(false);
    // One line of text whether or not any part is showing, so the design
    // area above never moves.
    setFixedHeight(fontMetrics().height() + 8);
    for (int I = 0; I < Part_count; ++I) {
        // The toolkit's label draws its one line from a layout it keeps,
        // where QLabel lays the text out again on every repaint (the monitor
        // part changes twice a second); the status bar's layout sizes it.
        auto* Label = new TStatus_part(this);
        Label->setAutoSize(false); // plain text, never markup, as every such label
        // Room between the parts: the style draws no separators.
        Label->setContentsMargins(0, 0, 12, 0);
        Label->setObjectName(QStringLiteral("Status_part_%1").arg(I));
        Label->hide();
        addWidget(Label, I == Part_count - 1 ? 1 : 0);
        Parts_[I] = Label;
    }
    connect(Form->Comm_Status, &vcl::Label::captionChanged, this, [this] {
        Link_note_.clear(); // said of the state that has just ended
        Show_link();
    });
    connect(Form->Version_lab, &vcl::Label::captionChanged, this,
            [this](const QString& Text) { Set_part(Version, Text.trimmed()); });
    // The design's message stays for the rest of the run; the status line's
    // is about the last read: the logic clears it when a read starts and
    // says, when the read ends, how many values it did not read.
    connect(Form->Error_lab, &vcl::Label::captionChanged, this,
            [this](const QString& Text) { Set_part(Read, Text.trimmed()); });
    // The version and read captions start as the design's placeholders:
    // only what the logic writes later is news to the operator.
    Show_link();

    // The rate fades when records stop coming, and the state changes in
    // handlers that leave no other trace: look again twice a second. The
    // window's Clock wakes the program ten times a second anyway; a timer of
    // our own would add two wake-ups a second to an idle program.
    Clock_.start();
    connect(Form->Clock, &vcl::Timer::fired, this, [this] {
        if (++Clock_ticks_ < Refresh_ticks) return;
        Clock_ticks_ = 0;
        Show_monitor();
        Show_recording();
        Form_->Show_pending();
    });
    Show_monitor();
}

namespace {
// Records older than this leave the rate.
constexpr qint64 Rate_window_ms = 3000;
} // namespace

void TStatus_line::Count_record() {
    const qint64 Now = Clock_.elapsed();
    if (!Record_times_.empty() && Record_times_.back().Ms == Now)
        ++Record_times_.back().Count;
    else
        Record_times_.push_back({Now, 1});
    ++Records_in_window_;
    while (Now - Record_times_.front().Ms > Rate_window_ms) {
        Records_in_window_ -= Record_times_.front().Count;
        Record_times_.pop_front();
    }
}

double TStatus_line::Record_rate() const {
    const qint64 Now = Clock_.elapsed();
    auto First = Record_times_.begin();
    qint64 Count = Records_in_window_;
    while (First != Record_times_.end() && Now - First->Ms > Rate_window_ms) {
        Count -= First->Count;
        ++First;
    }
    if (Count < 2) return 0.0;
    // Once the records pause, the interval still open counts too, so the
    // rate falls instead of standing at its last value.
    const qint64 Last = Record_times_.back().Ms;
    const qint64 Span = (Now - Last < 1000 ? Last : Now) - First->Ms;
    return Span > 0 ? double(Count - 1) * 1000.0 / double(Span) : 0.0;
}

void TStatus_line::Show_monitor() {
    const TTalk_state& State = Form_->Talk_state;
    QString Text;
    if (!Form_->Com_timer->enabled()) {
        Text = QStringLiteral("Monitor stopped");
    } else if (State.Poll_paused || !State.Link_ready) {
        Text = QStringLiteral("Monitor held");
    } else {
        const double Rate = Record_rate();
        Text = Rate > 0 ? QStringLiteral("Monitor running, %1 records/s").arg(Rate, 0, 'f', 1)
                        : QStringLiteral("Monitor running, no records");
    }
    Set_part(Monitor, Text);
}

void TStatus_line::Set_part(Part Which, const QString& Text) {
    TStatus_part* Label = Parts_[Which];
    Label->Set_full(Text);
    Label->setVisible(!Text.isEmpty());
}

QString TStatus_line::Part_text(Part Which) const {
    return Parts_[Which]->Full();
}

void TStatus_line::Set_port(const QString& Port) {
    Port_ = Port;
    Show_link();
}

void TStatus_line::Set_link_note(const QString& Note) {
    Link_note_ = Note;
    Show_link();
}

void TStatus_line::Show_link() {
    const QString State = Form_->Comm_Status->caption().trimmed();
    QString Text = Port_.isEmpty() ? State : Port_ + QStringLiteral(": ") + State;
    if (!Link_note_.isEmpty()) Text += QStringLiteral(" (") + Link_note_ + QLatin1Char(')');
    Set_part(Link, Text);
}

void TStatus_line::Show_recording() {
    // After the end the part keeps what End_recording wrote there.
    if (!Form_->Recorder) return;
    Set_part(Recording, QStringLiteral("Recording %1: %2 rows")
                            .arg(QFileInfo(Form_->Recorder->Path()).fileName())
                            .arg(Form_->Recorder->Rows()));
}
