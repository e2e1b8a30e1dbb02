#pragma once
// The recording in progress, handed to a viewer that follows it. The main
// window feeds it each row it records as the recording's writer took it
// (recording::sampleOf: the row's time and counts, as the file reads back);
// the samples stay here until the next recording starts (about 1.4 MB an hour
// at 30 ms).
#include "recording/Recording.h"

#include <QObject>
#include <QString>

namespace viewer {

class LiveFeed : public QObject {
    Q_OBJECT
public:
    explicit LiveFeed(QObject* parent = nullptr) : QObject(parent) {}

    // A new recording: clears the last one's samples.
    void start(const QString& name);
    // One row of it; one whose time goes back is left out.
    void add(const recording::Sample& sample);
    void end();

    bool active() const { return active_; }
    const QString& name() const { return name_; }
    const recording::Recording& samples() const { return recording_; }
    // Brings the gaps up to date, for a viewer about to draw the samples.
    void updateGaps() { recording::findGaps(recording_); }

signals:
    void started();
    void added();
    void ended();

private:
    bool active_ = false;
    QString name_;
    recording::Recording recording_;
};

} // namespace viewer
