#pragma once
// The status line below the window's design area. It shows what the logic
// writes into captions that the design's background covers (the connection
// state, the firmware version, the parameter read message) by following
// those captions, so there is no second copy of that state; and it holds the
// notes of the additions around the design (monitor rate, recording,
// reconnecting, what a long wait is doing).
#include <QElapsedTimer>
#include <QStatusBar>
#include <QString>
#include <deque>

class TStatus_part;
class Tmain;

class TStatus_line : public QStatusBar {
    Q_OBJECT
public:
    // The parts, left to right. An empty part is hidden. The line never asks
    // the window for more width than it has: a part it has no room for shows
    // the start of its text, cut short with "…", and the whole in its tooltip.
    enum Part {
        Link,      // port and connection state (follows Comm_Status)
        Version,   // the drive's firmware version line (follows Version_lab)
        Monitor,   // running / stopped / held, records per second
        Read,      // the last parameter read message (follows Error_lab)
        Recording, // the file and row count while recording
        Reconnect, // waiting for the device to return, reconnected at ...
        Pending,   // how many edits are not sent yet (refreshed with the monitor part)
        Note,      // what the operator's last action came to (saved, sent, refused)
        Activity,  // what a wait longer than half a second is doing
        Part_count
    };

    explicit TStatus_line(Tmain* Form);

    void Set_part(Part Which, const QString& Text);
    QString Part_text(Part Which) const;

    // The port the link part names: the one being connected or last connected.
    void Set_port(const QString& Port);
    // Said after the connection state, until the state changes or another
    // note replaces it; empty: none.
    void Set_link_note(const QString& Note);

    // One monitor record was accepted; feeds the records per second.
    void Count_record();
    // The monitor part from the logic's own state: stopped while `Com_timer`
    // is off; held while it runs but no poll may go out (`Poll_paused`, or
    // not `Link_ready`); otherwise running, with the rate of the last
    // seconds. Shown again twice a second (every fifth tick of the window's
    // `Clock`) and at each call.
    void Show_monitor();
    // The file and the rows taken while a recording runs. Shown with the
    // monitor part, in the same pass, so the line is repainted once.
    void Show_recording();
    // Records per second over the last few seconds, 0 without records.
    double Record_rate() const;

private:
    void Show_link();

    Tmain* Form_;
    TStatus_part* Parts_[Part_count] = {};
    QString Port_;
    QString Link_note_;
    QElapsedTimer Clock_;
    // The records in the rate's window, counted per millisecond of Clock_
    // that saw any: at most one entry for each millisecond of the window,
    // however fast they come (a drive sending unpaced, a replay), where one
    // entry per record grew with the rate.
    struct TRecords_at {
        qint64 Ms;
        qint64 Count;
    };
    std::deque<TRecords_at> Record_times_;
    qint64 Records_in_window_ = 0; // the sum of Record_times_'s counts
    int Clock_ticks_ = 0;          // of the window's Clock, counted to the next refresh
};
