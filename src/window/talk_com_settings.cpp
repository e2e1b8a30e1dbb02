// "Save settings" and "Load settings": the window's side of settings files.
// The format, reading and writing are in Settings_file; here are the dialogs,
// collecting the tuning from the controls and applying a file to them.
#include "window/talk_com.h"

#include "vcl/Event.h"
#include "vcl/FileDialog.h"
#include "window/Settings_file.h"
#include "wire/Procedures.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString Documents_folder() {
    return vcl::documentsFolder();
}

QString Ask_path(QWidget* Parent, QFileDialog::AcceptMode Mode, const QString& Start) {
    const bool Saving = Mode == QFileDialog::AcceptSave;
    return vcl::askFile(
        Parent, Saving ? QStringLiteral("Save settings") : QStringLiteral("Load settings"), Mode,
        {QStringLiteral("Settings files (*.txt)"), QStringLiteral("All files (*)")},
        QStringLiteral("txt"), Start);
}

const TSetting_value& Setting_of(int32_t TSettings::*Field) {
    for (const TSetting_value& V : Settings_values)
        if (V.Field == Field) return V;
    throw vcl::Exception("no setting for this field"); // the table names every field
}

// Appended in steps: GCC 12 at -O2 takes "\"" + std::string for an
// overlapping copy (-Wrestrict).
std::string Quoted(const std::string& Text) {
    std::string Out(1, '"');
    Out += Text;
    Out += '"';
    return Out;
}

// A field's value for the file, or a refusal that names the field as the
// operator sees it: a file holds no value that nobody entered or read, and
// none that loading it would refuse.
void Keep(TSettings& Settings, int32_t TSettings::*Field, const vcl::Label* Caption, bool Readable,
          int32_t Value, const QString& Text) {
    const TSetting_value& Setting = Setting_of(Field);
    const std::string Name = Quoted(Caption->caption().toStdString());
    if (!Readable)
        throw vcl::Exception("Settings not saved: " + Name + " holds no number (\"" +
                             Text.toStdString() + "\"). Enter one or read the drive, then save.");
    if (Value < Setting.Min || Value > Setting.Max)
        throw vcl::Exception("Settings not saved: " + Name + " holds " + std::to_string(Value) +
                             ", outside the " + std::to_string(Setting.Min) + " to " +
                             std::to_string(Setting.Max) + " it takes.");
    Settings.*Field = Value;
}

// As the operator's pick of the item for Code: its handler writes the code
// into the field and marks it pending. A code the field already holds only
// shows its item, as a dump leaves a code that did not change.
void Pick_code(vcl::ComboBox* List, Int_edit* Field, int32_t Code) {
    List->setItemIndex(Code - 1); // fires nothing
    if (Field->text() == QString::number(Code)) return;
    vcl::fire(List->OnClick, List);
    vcl::fire(List->OnChange, List);
}

std::string Quoted_path(const QString& Path) {
    return Quoted(QDir::toNativeSeparators(Path).toStdString());
}

} // namespace

void Tmain::Savesettings1Click(QObject* /*Sender*/) {
    Collect_settings(); // refuses before the dialog when a field holds nothing to keep
    const QString Folder = Settings_folder_.isEmpty() ? Documents_folder() : Settings_folder_;
    const QString Suggested = QDir(Folder).filePath(
        "tavro-zedi-settings-" + QDate::currentDate().toString(Qt::ISODate) + ".txt");
    const QString Path = Ask_settings_save_path
                             ? Ask_settings_save_path(Suggested)
                             : Ask_path(this, QFileDialog::AcceptSave, Suggested);
    if (!Path.isEmpty()) Save_settings(Path);
}

void Tmain::Loadsettings1Click(QObject* /*Sender*/) {
    const QString Folder = Settings_folder_.isEmpty() ? Documents_folder() : Settings_folder_;
    const QString Path = Ask_settings_load_path ? Ask_settings_load_path(Folder)
                                                : Ask_path(this, QFileDialog::AcceptOpen, Folder);
    if (!Path.isEmpty()) Load_settings(Path);
}

void Tmain::Save_settings(const QString& Path) {
    // Collected now, not before the dialog: its event loop lets dump lines
    // and the operator's edits in.
    const TSettings Settings = Collect_settings();
    TSettings_notes Notes;
    const QDateTime Now = QDateTime::currentDateTime();
    Notes.Saved_at = Now.toOffsetFromUtc(Now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
    Notes.Port = ComPort1->Active() ? ComPort1->GetPort() + " (connected)" : "not connected";
    // The connection's version reply is the only thing that changes this
    // caption, and it holds the reply's bytes as Latin-1.
    if (Version_lab->caption() != QStringLiteral("Version ??"))
        Notes.Firmware = wire::Firmware_note(Version_lab->caption().toLatin1().toStdString());
    QString Reason;
    if (!Write_settings_file(Path, Format_settings(Settings, Notes), Reason))
        throw vcl::Exception("Settings not saved to " + Quoted_path(Path) + ":\n" +
                             Reason.toStdString() + ".\nA file already there is unchanged.");
    Settings_folder_ = QFileInfo(Path).absolutePath();
    Show_note(QStringLiteral("settings saved to ") + QDir::toNativeSeparators(Path));
}

void Tmain::Load_settings(const QString& Path) {
    const std::string Not_loaded = "Settings not loaded from " + Quoted_path(Path) + ":\n";
    const std::string Unchanged = ".\nNo setting was changed.";
    std::string Text;
    QString Reason;
    if (!Read_settings_file(Path, Text, Reason))
        throw vcl::Exception(Not_loaded + Reason.toStdString() + Unchanged);
    TSettings Settings;
    TSettings_error Error;
    if (!Parse_settings(Text, Settings, Error))
        throw vcl::Exception(Not_loaded +
                             (Error.Line > 0 ? "line " + std::to_string(Error.Line) + ": " : "") +
                             Error.Reason + Unchanged);
    Settings_folder_ = QFileInfo(Path).absolutePath();
    Apply_settings(Settings);
    Flags_set_ = All_flags; // the file's word for every flag
    const int Edits = Pending_edits();
    Show_note(QStringLiteral("settings loaded from %1: %2")
                  .arg(QDir::toNativeSeparators(Path),
                       Edits == 0   ? QStringLiteral("no values pending")
                       : Edits == 1 ? QStringLiteral("1 value pending")
                                    : QStringLiteral("%1 values pending").arg(Edits)));
    Show_pending();
}

TSettings Tmain::Collect_settings() {
    // Read as "Update Drive" reads them for its set commands.
    TSettings S;
    int32_t Value = 0;
    bool Ok = TR_spin->readInteger(Value);
    Keep(S, &TSettings::Threshold, Label1, Ok, Value, TR_spin->text());
    Ok = LP_spin->readInteger(Value);
    Keep(S, &TSettings::Correction_speed, Label2, Ok, Value, LP_spin->text());
    Ok = CU->Read_int32(Value);
    Keep(S, &TSettings::Current_code, Label13, Ok, Value, CU->text());
    Ok = ID->Read_int32(Value);
    Keep(S, &TSettings::Idle_code, Label3, Ok, Value, ID->text());
    Ok = EL->Read_int32(Value);
    Keep(S, &TSettings::Error_limit, Label8, Ok, Value, EL->text());
    Ok = TL->Read_int32(Value);
    Keep(S, &TSettings::Time_allowed, Label9, Ok, Value, TL->text());
    S.Config_bits = Config_flags();
    return S;
}

void Tmain::Apply_settings(const TSettings& Settings) {
    // In the order of the settings' table (a parameter dump's), so that the
    // pending letters, and with them the next update's set commands, come in
    // the order a read gives them and the command line sends them.
    for (const TSetting_value& V : Settings_values) {
        const int32_t Value = Settings.*V.Field;
        if (V.Field == &TSettings::Threshold)
            TR_spin->setValue(Value);
        else if (V.Field == &TSettings::Correction_speed)
            LP_spin->setValue(Value);
        else if (V.Field == &TSettings::Current_code)
            Pick_code(Cur_select, CU, Value);
        else if (V.Field == &TSettings::Idle_code)
            Pick_code(Idle_sel, ID, Value);
        else if (V.Field == &TSettings::Error_limit)
            EL->setText(QString::number(Value));
        else if (V.Field == &TSettings::Time_allowed)
            TL->setText(QString::number(Value));
    }

    auto Flag = [&Bits = Settings.Config_bits](size_t K) {
        return K < Bits.size() && Bits[K] == '1';
    };
    Usejumpers_chk->setChecked(Flag(0));
    En_closedlp_chk->setChecked(!Flag(1));
    // The reader takes no file with both 1000 and 500 per turn.
    (Flag(2) ? set1000ppr : Flag(3) ? set500ppr : set2000ppr)->setChecked(true);
    (Flag(4) ? Set_enc1000 : Set_enc500)->setChecked(true);
    rev_enc_chk->setChecked(Flag(5));
    dev_dir_chk->setChecked(Flag(6));
    Idle_chk->setChecked(Flag(7));
}
