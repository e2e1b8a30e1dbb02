#pragma once
// The recording viewer: a window of its own that draws one recording, and a
// second one to compare with, against time; zooms and pans on the time axis,
// reads values under two cursors, and lists the figures of what it shows.
#include "viewer/LiveFeed.h"
#include "viewer/Report.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QHBoxLayout;
class QCPGraph;
class QCPAbstractItem;
class QCPItemStraightLine;
class QLabel;
class QMouseEvent;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace viewer {

class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr, LiveFeed* live = nullptr);
    ~Window() override;

    // Reads a recording into the first place (open) or the second one
    // (compareWith). False, with the reason, when the file is no recording
    // or cannot be read; the view then stays as it was.
    bool open(const QString& path, QString* error);
    bool compareWith(const QString& path, QString* error);

    enum class Align { AtStart, AtFirstMotion };
    void setAlign(Align align);
    void showTrace(Trace trace, bool on);
    void setBand(int counts);
    void setView(double from, double to);
    Span view() const;
    void fitAll();
    void setCursors(double first, double second);
    void hideCursors();
    std::optional<Span> cursors() const;
    // Follows the recording in progress, showing its newest seconds; the
    // operator's zoom or pan ends the following.
    void setFollowLive(bool on);
    bool followingLive() const;
    void setLiveSeconds(int seconds);
    // The follow shortcut: a refresh while following live appends the live
    // recording's new records to its graphs and leaves a comparison's as they
    // are. Off: every refresh makes every recording's graphs anew. For every
    // viewer, main thread only; gives the setting it replaces.
    static bool setAppendsLive(bool on);

    Table figures() const;
    Table readout() const;
    // What each recording was made with (its notes), when any names it.
    Table settings() const;
    // Both tables as text, as Ctrl-C copies them.
    QString copyText() const;
    // What the window says about its recordings (rows it could not read, how
    // the comparison is aligned).
    QString notes() const;
    double compareOffset() const;

    // The plot alone, as it is drawn, at the given size.
    QImage picture(int width, int height);
    // The picture an export writes: the plot as it is drawn, then below it the figures and
    // what each recording was made with, so that one picture is a report.
    QImage reportPicture();
    // Writes the plot as PNG through a temporary file beside the target, so that a failure
    // leaves any older file as it was; a symlink is written through, a target that is no
    // regular file refused.
    bool exportPicture(const QString& path, QString* error);

    QCustomPlot* plot() const { return plot_; }
    QCPGraph* graph(int recording, Trace trace) const;

    // Replace the file dialogs and the message box (tests); a save is offered
    // a path (a dated name).
    std::function<QString(const QString& title, const QString& filter)> askOpenPath;
    std::function<QString(const QString& title, const QString& filter, const QString& offered)>
        askSavePath;
    std::function<void(const QString&)> report;

private:
    struct Place;
    // The window's parts, made by the constructor in this order, then bound.
    QHBoxLayout* createTools();
    void createPlot();
    void createTables();
    void layOut(QHBoxLayout* tools);
    void wireTools();
    void wirePlot();
    void wireLive(); // the recording in progress and the redraws that follow it

    bool load(int index, const QString& path, QString* error);
    void rebuild();
    void drawMarks(const std::vector<Shown>& shown);
    bool appendLive(); // false when every graph must be made anew
    void analyse();
    void redraw();
    void refreshLive();
    void viewChanged();
    void fitValues();
    void updateTables();
    void updateNotes();
    void updateTitle();
    void moveCursor(int which, double t);
    std::vector<Shown> shownRecordings() const;
    void pressed(QMouseEvent* event);
    void moved(QMouseEvent* event);
    void released(QMouseEvent* event);
    void openClicked();
    void compareClicked();
    void exportClicked();
    QString ask(bool save, const QString& title, const QString& filter,
                const QString& offered = QString());
    void tell(const QString& text);

    LiveFeed* live_;
    std::vector<Place> places_; // the first recording, then the comparison
    Align align_ = Align::AtStart;
    bool traces_[traceCount] = {true, true, true};
    int band_ = 5;
    int liveSeconds_ = 10;
    bool following_ = false;
    bool settingView_ = false;
    int dragging_ = -1; // the cursor being dragged
    QString alignNote_;
    QString exportFolder_;    // where this viewer's last export went
    bool liveMotion_ = false; // the live recording's first motion was found

    QCustomPlot* plot_;
    QCPItemStraightLine* cursorLines_[2];
    QTableWidget* figuresView_;
    QTableWidget* settingsView_;
    std::vector<QCPAbstractItem*> markItems_; // a run's marks: where each value began
    QTableWidget* readoutView_;
    QLabel* notesLabel_;
    QPushButton* openButton_;
    QPushButton* compareButton_;
    QPushButton* fitButton_;
    QPushButton* exportButton_;
    QCheckBox* traceBoxes_[traceCount];
    QComboBox* alignBox_;
    QSpinBox* bandBox_;
    QPushButton* boxZoom_;
    QPushButton* cursorsButton_;
    QCheckBox* followBox_;
    QSpinBox* liveSecondsBox_;
    QTimer* liveTimer_;
};

} // namespace viewer
