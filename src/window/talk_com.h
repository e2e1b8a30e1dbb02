#pragma once
// The main window: every control and component under its design name, the
// shared state of the drive logic, and every handler and procedure of the
// logic. The methods are defined by concern:
//   talk_com_form.cpp       construction: every control with its design values, the wiring
//   talk_com_window.cpp     the window's own handlers (FormShow, menu, About)
//   talk_com_core.cpp       creation, tick clock, paced wait, connect/disconnect, reply intake
//   talk_com_monitor.cpp    monitor polling and taking each record
//   talk_com_scope.cpp      the scope: filter, plotting, sweep, gain
//   talk_com_params.cpp     drive parameters: dump, pending changes, update
//   talk_com_actions.cpp    one-letter actions and the terminal
//   talk_com_settings.cpp   "Save settings" and "Load settings" (files: Settings_file)
//   talk_com_record.cpp     beyond the design: recording the monitor, the scope picture,
//                           opening a recording
//   talk_com_reconnect.cpp  beyond the design: what the window lends the reconnect
//                           (TReconnect, Reconnect.h), and its two handlers
//   talk_com_guard.cpp      beyond the design: Enter in the terminal, the questions on
//                           quitting and resetting, refused set commands, the status notes
//   talk_com_signals.cpp    beyond the design: ending cleanly on SIGTERM, SIGHUP, SIGINT
//   talk_com_hints.cpp      beyond the design: what a port of the list is, what a current
//                           code means, said beside the control or in its tooltip
#include "platform/Port_identity.h"
#include "recording/Head.h"
#include "serial/ComPort.h"
#include "tuning/Sweep.h"
#include "vcl/CommandEdit.h"
#include "vcl/Controls.h"
#include "vcl/Form.h"
#include "window/Intedit.h"
#include "wire/Procedures.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TAboutBox;
class TStatus_line;
class TReconnect;
class QAction;
class QTimer;
class TMonitor_recorder;
class TTuning_window;
namespace viewer {
class LiveFeed;
}
struct TMonitor_record;
class QMenuBar;
struct TSettings;

// The state shared by the handlers of the main window; all zero at start.
// Which handler sets what: the "state" columns of docs/glossary.md.
struct TTalk_state {
    // Clock ticks since the last paced wait began; nested waits share it.
    int32_t Tick_count = 0;
    // Which handler takes received lines: 'v' version, 'm' monitor record,
    // '1' parameter dump; any other (NUL, ' ', '2', '3') none: lines are only logged.
    char Reply_mode = 0;
    int32_t Dump_line = 0;   // index of the next line of a parameter dump
    bool Link_ready = false; // polls may be sent (false while a dump request waits)
    // Polling held off and records ignored (Stop, an update, an action, the
    // terminal, a line error).
    bool Poll_paused = false;
    bool Poll_answered = false; // the last poll was answered or given up
    int32_t Poll_misses = 0;    // poll ticks without an answer since the last poll
    bool In_poll_tick = false;  // Com_timerTimer is running
    std::string Dirty_params;   // pending-change letters, each once, in order
    char Config_bits[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // the eight flags as last sent
    double Scope_gain = 0.0;                        // vertical gain: 0.25, 0.5, 1 or 2
    int32_t Sweep_step = 0; // pixels the sweep moves per sample and per 5 ms tick
    // Where the sweep is. Wider than the other fields: it grows by Sweep_step
    // per 5 ms tick while no sample arrives, and only its being past the
    // right edge matters.
    int64_t Sweep_x = 0;
    int64_t Sweep_prev_x = 0;         // the sweep at the last sample: where segments start
    int32_t Last_err_y = 0;           // the error trace's last value, rows from the centre row
    int32_t Last_step_y = 0;          // the step trace's last value, likewise
    int32_t Last_enc_y = 0;           // the encoder trace's last value, likewise
    int32_t Step_val = 0;             // the step count the filter gave last (its oldest sample)
    int32_t Enc_val = 0;              // the encoder count the filter gave last, likewise
    int32_t Step_hist[3] = {0, 0, 0}; // the last three step samples, oldest first
    int32_t Enc_hist[3] = {0, 0, 0};  // the last three encoder samples, oldest first
    int32_t Volt_val = 0;             // the last decoded voltage
};

// Options of the program beyond the window's design (none by default).
struct TStartOptions {
    QStringList Extra_ports; // listed first in cbPorts, before the probed ports
    // Where the ports' identities are read, for their descriptions in the
    // list; tests give folders of their own.
    platform::Port_roots Roots;
};

class Tmain : public vcl::Form {
    Q_OBJECT
public:
    explicit Tmain(const TStartOptions& Options = {}, QWidget* Parent = nullptr);
    ~Tmain() override;

    TTalk_state Talk_state;
    TAboutBox* AboutBox = nullptr; // set by the program after creating it

    // ---- controls and components (design names) ----
    vcl::Panel* Panel3;
    vcl::Label* Drive_type;
    vcl::Image* Image2;
    vcl::Panel* Panel1;
    vcl::Image* Image1;

    vcl::GroupBox* GroupBox2; // "Serial Port"
    vcl::Button* Open;
    vcl::Button* Cloze;
    vcl::RadioButton* set9600;
    vcl::ComboBox* cbPorts;
    vcl::Label* Comm_Status;

    vcl::GroupBox* GroupBox7; // "Current"
    vcl::Label* Label13;
    vcl::ComboBox* Cur_select;
    Int_edit* CU;
    vcl::Label* Label3;
    vcl::ComboBox* Idle_sel;
    Int_edit* ID;
    vcl::CheckBox* Idle_chk;

    vcl::GroupBox* GroupBox5; // "Main tuning Parameters"
    vcl::Label* Label1;
    vcl::SpinEdit* TR_spin;
    vcl::Label* Label2;
    vcl::SpinEdit* LP_spin;
    vcl::CheckBox* En_closedlp_chk;

    vcl::GroupBox* GroupBox4; // "Terminal"
    vcl::CommandEdit* Cmd_out;
    vcl::Button* Button1;
    vcl::Memo* Memo1;

    vcl::GroupBox* GroupBox9; // "Step Res"
    vcl::RadioButton* set500ppr;
    vcl::RadioButton* set1000ppr;
    vcl::RadioButton* set2000ppr;

    vcl::GroupBox* GroupBox1; // "Error Limits"
    vcl::Label* Label8;
    Int_edit* EL;
    vcl::Label* Label9;
    Int_edit* TL;

    vcl::GroupBox* GroupBox6; // "Other"
    vcl::CheckBox* Usejumpers_chk;
    vcl::CheckBox* dev_dir_chk;
    vcl::CheckBox* rev_enc_chk;

    vcl::GroupBox* GroupBox8; // "Encoder"
    vcl::RadioButton* Set_enc1000;
    vcl::RadioButton* Set_enc500;

    vcl::Panel* Panel2; // the counters
    vcl::Label* Label28;
    vcl::Label* Step_cnt_lab;
    vcl::Label* Label29;
    vcl::Label* Encoder_cnt_lab;
    vcl::Label* Label30;
    vcl::Label* Error_cap;

    vcl::GroupBox* GroupBox3; // "Scope"
    vcl::Button* Start_scope;
    vcl::Button* Stop;
    vcl::Button* Clear;
    vcl::RadioButton* ck_Error;
    vcl::RadioButton* ck_step_enc;
    vcl::RadioButton* ck_err_step;
    vcl::Label* MS;
    vcl::Label* m3;
    vcl::Label* m2;
    vcl::Label* m1;
    vcl::Label* zero;
    vcl::Label* n1;
    vcl::Label* n2;
    vcl::Label* n3;
    vcl::Image* scope;
    vcl::TrackBar* Horz_track;
    vcl::TrackBar* Vert_track;

    // placed directly on the window
    vcl::Button* Read_but;
    vcl::Button* Update_drive;
    vcl::Button* Enable_drive;
    vcl::Button* Burn_but;
    vcl::Button* Disable;
    vcl::Button* Enable;
    vcl::Label* error_now;
    vcl::Label* Volt_lab;
    vcl::SpeedButton* Fwd_but;
    vcl::SpeedButton* Rev_but;
    vcl::SpinEdit* Timer_spd;
    vcl::Label* Version_lab;
    vcl::Label* debug;
    vcl::Label* Stopcap;
    vcl::Label* Tenths_lab;
    vcl::Label* Error_lab;
    vcl::Label* Label33;

    // components without a place
    TComPort* ComPort1;
    vcl::Timer* Com_timer;
    vcl::Timer* Clock;
    vcl::Timer* Fast_Tmr;
    QMenuBar* MainMenu1;
    vcl::MenuItem* File1;
    vcl::MenuItem* ShowFileBuffer1;
    vcl::MenuItem* Loadsettings1;
    vcl::MenuItem* Savesettings1;
    vcl::MenuItem* About1;

    // ---- beyond the design: views added around the design area ----
    TStatus_line* Status_line = nullptr;        // below the client area
    vcl::MenuItem* Recordmonitor1 = nullptr;    // File: "Record monitor to file..."
    vcl::MenuItem* Savescopepicture1 = nullptr; // File: "Save scope picture..."
    // File: "Quit" (Ctrl+Q), the File menu's last item: closes the window as
    // its close button does, with the same question when something would be lost.
    vcl::MenuItem* Quit1 = nullptr;
    void Quit1Click(QObject* Sender);

    // ---- what a control means (talk_com_hints.cpp) ----
    // Each port of cbPorts gets what tells it apart (its USB identity, its
    // stable name; on Windows the device manager's name): beside its name in
    // the list where the list has room, in its tooltip always; the list's
    // items and text stay the port names.
    void Describe_ports();
    void Show_chosen_port(); // cbPorts' own tooltip: the port chosen
    // The current fields (CU, ID and their lists) say in their tooltips what
    // their codes mean in amps and percent; the design's captions stay.
    void Show_current_tips();

    // ---- recording and the scope picture (talk_com_record.cpp) ----
    // Asks where to save: a title, a name filter, the suffix a bare name gets
    // and the path offered (a dated name; empty: none); empty when the
    // operator cancels. The toolkit's save dialog (which asks before
    // replacing a file) unless a test puts its own answer here.
    std::function<QString(const QString& Title, const QString& Filter, const QString& Suffix,
                          const QString& Offered)>
        Ask_save_path;
    std::unique_ptr<TMonitor_recorder> Recorder; // while recording
    vcl::Timer* Record_timer = nullptr;          // writes the recording's rows out
    void Recordmonitor1Click(QObject* Sender);
    void Savescopepicture1Click(QObject* Sender);
    void Record_timerTimer(QObject* Sender);
    // File: "Open recording...": a recording viewer window for a CSV file;
    // it can follow the recording in progress through Live_feed.
    vcl::MenuItem* Openrecording1 = nullptr;
    viewer::LiveFeed* Live_feed = nullptr; // the rows of the recording in progress
    // Asks which recording to open (title, name filter); empty when the
    // operator cancels. The toolkit's open dialog unless a test answers.
    std::function<QString(const QString& Title, const QString& Filter)> Ask_open_path;
    void Openrecording1Click(QObject* Sender);
    viewer::LiveFeed& Feed();
    // Called by the monitor for each record it took, after the filter, with
    // the filtered counts drawn for it.
    void Note_monitor_record(const TMonitor_record& Record, int32_t Step_filtered,
                             int32_t Enc_filtered);
    // Samples the scope's spike filter has taken since the program started:
    // its first outputs are the zeros of Talk_state, no record's count.
    int64_t Filter_samples = 0;
    // Ends a recording cleanly (Disconnect, a line error, the operator).
    void End_recording(const QString& Why);
    // The scope's bitmap as it is on screen, with the scale captions on a
    // margin left of it; the bitmap sits at Scope_picture_origin.
    QImage Scope_picture() const;
    static constexpr QPoint Scope_picture_origin{40, 8};

    // ---- window (talk_com_window.cpp) ----
    void FormShow(QObject* Sender);
    void ShowFileBuffer1Click(QObject* Sender);
    void Loadsettings1Click(QObject* Sender);
    void Savesettings1Click(QObject* Sender);
    void About1Click(QObject* Sender);
    void Image1Click(QObject* Sender);
    void Comm_StatusClick(QObject* Sender);

    // ---- core and connection (talk_com_core.cpp) ----
    void FormCreate(QObject* Sender);
    void ClockTimer(QObject* Sender);
    void Wait_ticks(int32_t n);
    void Show_connected();
    void OpenClick(QObject* Sender);
    // The end of a connect: polling may start (paused until "Start") and the
    // drive's buttons are enabled.
    void Enable_after_connect();
    // The port list's selection, which "Connect" opens; empty when none.
    QString Selected_port() const;
    void ClozeClick(QObject* Sender);
    void ComPort1Error(QObject* Sender);
    void ComPort1ReceiveCallBack(const std::string& Data);
    void Handle_version_reply(const std::string& Line);

    // ---- monitor polling (talk_com_monitor.cpp) ----
    void Com_timerTimer(QObject* Sender);
    void Start_scopeClick(QObject* Sender);
    void StopClick(QObject* Sender);
    void Timer_spdChange(QObject* Sender);
    void set9600Click(QObject* Sender);
    void Handle_monitor_record(const std::string& Line);

    // ---- scope (talk_com_scope.cpp) ----
    void Filter_sample();
    void Plot_sample();
    void Plot_error(int32_t Value);
    void Plot_step(int32_t Value);
    void Plot_enc(int32_t Value);
    void Clear_scope();
    void ClearClick(QObject* Sender);
    void ck_ErrorClick(QObject* Sender);
    void ck_step_encClick(QObject* Sender);
    void ck_err_stepClick(QObject* Sender);
    void Vert_trackChange(QObject* Sender);
    void Horz_trackChange(QObject* Sender);
    void Fast_TmrTimer(QObject* Sender);

    // ---- drive parameters (talk_com_params.cpp) ----
    void Read_ParamsClick(QObject* Sender);
    void Read_params();
    void Handle_dump_line(const std::string& Line);
    // Reads the value of a dump line; false when it cannot be read (the
    // caller then shows "error" rather than a made-up number).
    bool Parse_param(const std::string& Line, int32_t& Value);
    void Update_driveClick(QObject* Sender);
    // Sends the set command of a pending letter and takes the letter off the
    // list; a letter whose field holds no number a set command can carry
    // stays pending. Gives the number of its answer (Set_reply_), 0 when
    // nothing went out.
    uint64_t Send_dirty_param(char Letter);
    uint64_t Send_param(char Letter, int32_t Value);
    uint64_t Send_config();
    // After a set command's reply wait: a drive that answers set commands has
    // until the bound (wire::Answer_bound_ms) to answer it, before the next
    // line goes out. True when the answer came.
    bool Wait_for_answer(uint64_t Id);
    // The eight configuration flags as Send_config sends them, flag 0 first.
    std::string Config_flags() const;
    void Mark_dirty(char Letter);
    void TR_spinChange(QObject* Sender);
    void LP_spinChange(QObject* Sender);
    void ELChange(QObject* Sender);
    void TLChange(QObject* Sender);
    void CUChange(QObject* Sender);
    void Cur_selectChange(QObject* Sender);
    void Idle_selClick(QObject* Sender);
    void set1000pprClick(QObject* Sender);
    void set500pprClick(QObject* Sender);
    void set2000pprClick(QObject* Sender);
    void Set_enc1000Click(QObject* Sender);
    void Set_enc500Click(QObject* Sender);
    void dev_dir_chkClick(QObject* Sender);
    void rev_enc_chkClick(QObject* Sender);
    void Usejumpers_chkClick(QObject* Sender);

    // ---- settings files (talk_com_settings.cpp) ----
    // Ask for the file to save to, offering Suggested, or to load from,
    // starting in Folder; an empty answer is a cancel. Unset, the toolkit's
    // own file dialogs ask; tests put their answer here.
    std::function<QString(const QString& Suggested)> Ask_settings_save_path;
    std::function<QString(const QString& Folder)> Ask_settings_load_path;
    void Save_settings(const QString& Path);
    void Load_settings(const QString& Path);
    // The tuning as "Update Drive" would send it; throws, naming the field,
    // when a field holds no number or one its control does not take.
    TSettings Collect_settings();
    // Sets the controls as a parameter dump does, so that what differs becomes pending.
    void Apply_settings(const TSettings& Settings);

    // ---- actions and terminal (talk_com_actions.cpp) ----
    void Send_action(const std::string& Command);
    void Enable_driveClick(QObject* Sender);
    void DisableClick(QObject* Sender);
    void EnableClick(QObject* Sender);
    void Burn_butClick(QObject* Sender);
    void Fwd_butClick(QObject* Sender);
    void Rev_butClick(QObject* Sender);
    void Button1Click(QObject* Sender);

    // ---- beyond the design: the tuning assistant (talk_com_tuning.cpp, Tuning_window.h) ----
    vcl::MenuItem* Tuningassistant1 = nullptr; // File: "Tuning assistant...", above "Quit"
    TTuning_window* Tuning_window = nullptr;   // made at the first choice, then kept
    void Tuningassistant1Click(QObject* Sender);
    // What the checks before motion find in the window now.
    tuning::Readiness Tuning_readiness(bool Confirmed) const;
    // The value of threshold ('t') or correction speed ('l') the field holds, and the
    // error limit's.
    int32_t Tuning_value(char Letter) const;
    int32_t Tuning_error_limit() const;
    int32_t Tuning_time_allowed() const;
    // A test under way: the monitor running at the fastest poll interval, and after it
    // the interval and the monitor as they were.
    void Begin_tuning();
    void End_tuning();
    // The sweep's way to the drive, through the window's own procedures: the value in its
    // field and "Update Drive"; a jog as "Fwd" and "Rev" send it, and the drive's answer; the
    // records the monitor takes until Until (or Stop); "Read Drive" and the field's value.
    tuning::Answer Tuning_set(char Letter, int32_t Value);
    tuning::Answer Tuning_jog(char Letter);
    bool Tuning_take(std::chrono::steady_clock::time_point Until, std::vector<recording::Row>& Rows,
                     const bool& Stop);
    std::optional<int32_t> Tuning_read(char Letter, std::string& Why);
    std::chrono::steady_clock::time_point Tuning_began() const;
    // "Apply": the value pending in its field, for "Update Drive".
    void Apply_tuning(char Letter, int32_t Value);
    // What a recording made now is made with: the port, the firmware line, the tuning the
    // fields hold and where each value came from.
    recording::MadeWith Made_with();

    // ---- beyond the design: reconnecting (talk_com_reconnect.cpp, Reconnect.h) ----
    // When the port's device vanishes, wait for it to come back and connect
    // again as "Connect" does (and start the monitor again if it ran).
    QAction* Reconnect_auto = nullptr;      // File menu, "Reconnect automatically", ticked at start
    TReconnect* Reconnect = nullptr;        // the waiting and the reconnecting, with the watch
    void ComPort1PortOpen(QObject* Sender); // remembers the device at each connect
    void Reconnect_autoClick(QObject* Sender);
    // ---- beyond the design (talk_com_guard.cpp) ----
    void Cmd_outReturn(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    // After a set or flags command, and after the store command, went out.
    void Note_values_written();
    void Note_values_stored();
    // After a reset went out: what the drive was written since its last
    // store is pending again.
    void Note_values_forgotten();
    // A store or reset went out (Taken: the port took it), by button or terminal.
    void Note_action_sent(const std::string& Command, bool Taken);
    // "Update Drive" wrote values to the drive that no "Burn to Drive" has
    // stored since.
    bool Values_unstored = false;
    bool Asking_to_quit = false; // the question on quitting is open
    // Asks before a reset makes the drive forget written values; true to go on.
    bool Reset_confirmed();
    // Edited values not sent: pending letters whose field holds a number a
    // set command carries, and the flags when they differ from the drive's.
    int Pending_edits() const;
    // The flags the drive is known to hold: read from it, or sent and taken;
    // the window's own at start, empty when not known.
    std::string Drive_flags;
    // The window knows all eight flags: read from the drive in this
    // connection, loaded from a settings file, or each set by the operator.
    // Only then does an update send the flags line: the design's flags at
    // start are no drive's, and sent with an edit of another value they
    // would switch the closed loop off.
    bool Flags_known() const;
    // The port takes a line now: open, its device not vanished.
    bool Port_takes_lines() const;
    // A set or flags command went out: its answer is due; gives its number.
    uint64_t Expect_set_reply(char Letter, const std::string& Value);
    // A line from the drive; a refusal ('?') of the set command it answers
    // leaves that value pending.
    void Handle_set_reply(const std::string& Line);
    // What an action came to, for the status line; and the pending edits.
    void Show_note(const QString& Text);
    void Show_pending();
    // The parameter's name as its caption shows it ('#': the flags).
    QString Param_name(char Letter) const;
    // Where a parameter read stands: values taken and not taken of the
    // eight a dump carries; reported when the dump ends or its time is out.
    void Start_read_report();
    void End_read_report();
    void Check_read_report(); // each Clock tick
    // ---- beyond the design (talk_com_signals.cpp) ----
    // SIGTERM, SIGHUP and SIGINT close the window as "Quit" does, without
    // the question on quitting, so that a recording is finished and named.
    void Quit_on_signals();
    void Close_on_signal();
    bool Quitting_on_signal = false;

private:
    // The tuning assistant's (talk_com_tuning.cpp): each record the monitor takes, and each
    // line the drive sends, while a test watches them.
    void Note_tuning_record(const TMonitor_record& Record, int32_t Step_filtered,
                            int32_t Enc_filtered);
    std::function<void(const recording::Row&)> Record_watch_;
    std::vector<recording::Row> Tuning_rows_; // taken, not yet handed to the sweep
    std::function<void(const std::string&)> Line_watch_;
    std::chrono::steady_clock::time_point Tuning_began_;
    int Tuning_interval_ = 50;
    bool Tuning_monitor_ran_ = false;
    // In this connection: a dump read whole; "Enable Drive" (1) or "Disable Drive" or
    // "Reset Drive" (-1) the last of them sent, 0 none; where each field's value came from,
    // by set letter ('i' for the idle code).
    bool Read_whole_ = false;
    int Drive_enabled_ = 0;
    std::array<recording::Source, 256> Value_sources_{};

    wire::TReply_wait Set_reply_; // the set commands whose answers are due ('#': the flags)
    // The answers taken, by their command's number, until the update that
    // sent the command has looked at them.
    std::unordered_map<uint64_t, wire::TSet_reply> Answers_;
    // The number of the last command handed over before the device vanished:
    // a drive that answers nothing may not have had its bytes.
    uint64_t Last_before_loss_ = 0;
    bool Told_unconfirmed_ = false;   // this connection's drive confirms no set command: said
    QStringList Refusals_;            // of the update under way or the last one
    std::string Written_since_store_; // set letters the drive took since the last store
    bool Read_reporting_ = false;     // a dump's values are being counted
    int Read_taken_ = 0;              // values of the dump read and shown
    QElapsedTimer Read_started_;
    bool Connect_answered_ = false; // the version query of the connect got a reply

    // talk_com_form.cpp: the controls group by group in the design's order,
    // then the events by concern.
    void CreateControls();
    void Create_top_bar(QWidget* Client);
    void Create_serial_port(QWidget* Client);
    void Create_current(QWidget* Client);
    void Create_tuning(QWidget* Client);
    void Create_terminal(QWidget* Client);
    void Create_step_res(QWidget* Client);
    void Create_error_limits(QWidget* Client);
    void Create_other(QWidget* Client);
    void Create_encoder(QWidget* Client);
    void Create_counters(QWidget* Client);
    void Create_scope(QWidget* Client);
    void Create_on_window(QWidget* Client);
    void Stack_controls(QWidget* Client);
    void Create_components();
    void Create_menu();
    void Create_reconnect(); // talk_com_reconnect.cpp
    void WireEvents();
    void Wire_connection();
    void Wire_monitor();
    void Wire_parameters();
    void Wire_actions();
    void Wire_scope();
    void Wire_window();
    QString Settings_folder_;  // where the last settings file of this run was
    QString Recording_folder_; // where the last recording of this run went
    TStartOptions Options_;

    // talk_com_params.cpp: from the start of "Read Drive" until dump line 9
    // has been handled, or a while after the request without it, no poll may
    // go out: its reply mode would cut the dump.
    bool Dump_holds_polls() const;
    void End_dump_note(); // "Reading parameters..." ends with the dump
    QTimer* Dump_note_timer_ = nullptr;
    bool Dump_awaited_ = false;
    // Flags_known: the drive's flags read in this connection, and the flags
    // the operator (or a settings file) set, one bit each, flag 0 lowest.
    bool Flags_read_ = false;
    unsigned Flags_set_ = 0;
    static constexpr unsigned All_flags = 0xFF;
    void Track_flag_controls();    // Flags_set_ follows every change of a flag's control
    QElapsedTimer Dump_requested_; // invalid until the request has gone out
    // Every set command sent gets the next number in Sent_at_ under its
    // letter, so that an update can tell which letters of its copy an update
    // nested in its waits has sent meanwhile.
    uint64_t Sends_ = 0;
    std::array<uint64_t, 256> Sent_at_{};
};
