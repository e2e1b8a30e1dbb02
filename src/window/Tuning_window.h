#pragma once
// The tuning assistant: a window of its own beside the main window (File > "Tuning
// assistant..."). It shows the checks that must hold before any motion, runs a sweep of one
// setting (src/tuning) through the main window's own procedures, and shows its figures, the
// moves of every value overlaid at one fixed scale, and the recommended value; "Apply" makes
// the chosen value pending in the main window, "Discard" forgets the run, "Save run..."
// keeps it as one file the recording viewer opens.
#include "recording/Head.h"
#include "tuning/Report.h"
#include "tuning/Sweep.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class Tmain;
namespace viewer {
class Overlay;
}

class TTuning_window : public QWidget {
    Q_OBJECT
public:
    explicit TTuning_window(Tmain* Main);
    ~TTuning_window() override;

    // The controls, for the operator and for tests.
    QComboBox* Setting_box;
    QLineEdit* Values_edit;
    QSpinBox* Pairs_box;
    QCheckBox* Confirm_box;
    QPushButton* Start_button;
    QPushButton* Stop_button;
    QPushButton* Apply_button;
    QPushButton* Discard_button;
    QPushButton* Save_button;
    QLabel* Checks_label;
    QLabel* Status_label;
    QLabel* Recommendation_label;
    QTableWidget* Table;
    viewer::Overlay* Overlay;

    // Runs the test with what the controls say (Start); returns when it has ended.
    void Start_test();
    // Ends a test under way at once (Stop, Escape).
    void Stop_test();
    bool Running() const { return Running_; }
    // The last run, until "Discard".
    const std::optional<tuning::Result>& Last_result() const { return Result_; }
    // The value "Apply" makes pending: the table's chosen row, else the recommendation.
    std::optional<int32_t> Chosen_value() const;
    void Apply();
    void Discard();
    // Saves the last run to Path; false with the reason.
    bool Save_run(const QString& Path, QString* Error);
    // Asks where to save (a test puts its answer here).
    std::function<QString(const QString& Suggested)> Ask_save_path;
    // The checks before motion, as the window shows them, refreshed.
    void Refresh_checks();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    const tuning::Setting& Setting() const;
    void Show_result();
    void Show_progress(size_t Index);
    void Show_table(const tuning::Table& Rows);
    void Set_running(bool On);

    Tmain* Main_;
    QTimer* Checks_timer_; // the checks follow the main window while no test runs
    bool Running_ = false;
    bool Stop_asked_ = false;
    std::optional<tuning::Result> Result_;
    recording::MadeWith Made_with_;      // the drive's settings when the run began
    std::vector<tuning::ValueRun> Live_; // the runs of the test under way, for the overlay
    class Progress_view;
    friend class Progress_view;
};
