#pragma once
// The recording in progress, handed to a viewer that follows it. The main
// window feeds it a sample for each row it records; the samples stay here
// until the next recording starts (about 1.4 MB an hour at 30 ms).
#include "recording/Recording.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace viewer {

class LiveFeed : public QObject {
    Q_OBJECT
public:
    explicit LiveFeed(QObject* parent = nullptr) : QObject(parent) {}

    // A new recording: clears the last one's samples, and times the samples
    // from now, as the recorder times its rows.
    void start(const QString& name);
    void add(int32_t step, int32_t encoder);
    // Only for samples that come with their own time (tests, the benchmark).
    void addAt(double t, int32_t step, int32_t encoder);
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
    QElapsedTimer clock_;
};

} // namespace viewer
