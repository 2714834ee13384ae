// The main window: every control of the design under its name, and every event handler as a
// method. Handlers of a subsystem are defined in that subsystem's folder.
#pragma once

#include "app/controls.h"
#include "app/edition.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

class TLang;
class QCloseEvent;
namespace records {
class HistoryView;
struct Record;
struct RecordFilter;
}  // namespace records
class LineView;
class CalibrationChart;

// The texts of the model list (entries 0..6) and of the interface list (entry 7), filled by
// FormCreate for the edition and not changed afterwards.
extern std::array<QString, 8> modelNames;

// What the window is created with. Tests hand in other editions and start languages.
struct WindowOptions {
    EditionSettings edition = builtEdition();
    // Two-letter start language; unset means: ask the operating system.
    std::optional<QString> startLanguage;
    // Shown in the caption so no one takes a simulated encoder for a programmed one.
    bool simulated = false;
    // The program's own window: the first Connect interface runs once the window has been
    // painted, so it shows at once even while a real interface is slow to enumerate. Tests
    // connect inside FormCreate, as designed.
    bool connectAfterFirstPaint = false;
};

class TForm1 : public QWidget {
public:
    explicit TForm1(const WindowOptions& options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- controls, by their design names ----
    // header
    TRectangle* Rectangle1;
    TImage* Image1;   // English flag
    TImage* Image15;  // Italian flag
    // connection area
    TLabel* Label1;
    TComboBox* ComboBox2;
    TButton* Button1;
    TRectangle* Rectangle2;
    TImage* Image7;
    TLabel* Label3;
    TComboBox* ComboBox1;
    TButton* Button2;
    TRectangle* Rectangle3;
    TImage* Image8;
    TLabel* Label2;
    TEdit* Edit1;
    TImage* Image9;
    TImage* Image28;
    TLabel* Label28;  // "pos_modificata"
    TLabel* Label29;  // "pos_grezza"
    TButton* Button11;
    TRectangle* Rectangle16;

    // parameters page
    TPanel* Panel1;
    TRectangle* Rectangle21;
    TLabel* Label19;
    TLabel* Label4;
    TEdit* Edit2;
    TImage* Image10;
    TLabel* Label33;
    TEdit* Edit7;
    TLabel* Label5;
    TComboBox* ComboBox3;
    TImage* Image11;
    TLabel* Label6;
    TComboBox* ComboBox4;
    TImage* Image12;
    TLabel* Label7;
    TButton* Button3;
    TRectangle* Rectangle4;
    TImage* Image13;
    TLabel* Label16;
    TComboBox* ComboBox5;
    TImage* Image17;
    TLabel* Label17;
    TComboBox* ComboBox6;
    TImage* Image18;
    TLabel* Label20;
    TLabel* Label8;
    TButton* Button4;
    TRectangle* Rectangle5;
    TImage* Image14;
    TLabel* Label9;
    TButton* Button5;
    TRectangle* Rectangle6;
    TButton* Button6;
    TRectangle* Rectangle7;

    // diagnostics page
    TPanel* Panel2;
    TRectangle* Rectangle22;
    TLabel* Label10;
    TMemo* Memo1;
    TButton* Button8;
    TRectangle* Rectangle8;
    TButton* Button14;
    TRectangle* Rectangle10;
    TButton* Button7;
    TRectangle* Rectangle9;

    // configuration page
    TPanel* Panel3;
    TButton* Button15;
    TButton* Button12;  // "Configura i registri ic-TW8"
    TButton* Button10;  // "Leggi attuale config"
    TCheckBox* CheckBox1;
    TButton* Button13;  // "start taratura"
    TProgressBar* ProgressBar1;
    TMemo* Memo3;       // log
    TImage* Image26;    // success picture of a finished calibration
    TLabel* Label11;
    TLabel* Label15;
    TLabel* Label23;
    TLabel* Label24;
    TLabel* Label25;
    TLabel* Label26;
    TLabel* Label27;
    TImage* Image16;
    TImage* Image19;
    TImage* Image20;
    TImage* Image21;
    TImage* Image22;
    TImage* Image23;
    TImage* Image24;
    TPanel* Panel4;  // power-cycle prompt
    TRectangle* Rectangle18;
    TLabel* Label30;
    TButton* Button16;
    TPanel* Panel7;  // serial number prompt
    TRectangle* Rectangle20;
    TLabel* Label31;
    TEdit* Edit5;
    TButton* Button17;
    TLabel* Label40;  // why a serial number was refused, hidden until then

    // resource holder, never shown
    TPanel* CalloutPanel1;
    TImage* Image2;   // successPicture
    TImage* Image3;   // failurePicture
    TImage* Image4;   // attentionPicture
    TImage* Image25;  // pendingPicture
    TRectangle* Rectangle11;  // standard header picture
    TRectangle* Rectangle12;  // OEM header picture
    TLabel* Label18;  // "Form1_str"
    TLabel* Label12;  // "1_No_error"
    TLabel* Label13;  // "3_Warn_code"
    TLabel* Label14;  // "2_Warning"
    TLabel* Label21;
    TLabel* Label22;
    TLabel* Label32;
    TLabel* Label34;
    TLabel* Label35;
    TLabel* Label36;
    TLabel* Label37;
    TLabel* Label38;
    TLabel* Label39;

    QTimer* Timer1;  // 200 ms: position monitor
    QTimer* Timer2;  // 100 ms: calibration monitor
    QTimer* Timer3;  // 10 ms: configure-and-verify steps
    TLang* Lang1;

    // ---- handlers: start-up (app/Unit1.cpp) ----
    void FormCreate(QObject* sender);
    void refreshLayout();
    void FormDestroy(QObject* sender);

    // ---- connection flow (app/connection.cpp) ----
    void Button1Click(QObject* sender);
    void Button2Click(QObject* sender);
    void ComboBox1Change(QObject* sender);

    // ---- position monitor (app/position_monitor.cpp) ----
    void startPositionOutput();
    void stopPositionOutput();
    void Image9Click(QObject* sender);
    void Image28Click(QObject* sender);
    void Timer1Timer(QObject* sender);

    // ---- pages and language (app/pages.cpp) ----
    void Button11Click(QObject* sender);
    void Button15Click(QObject* sender);
    void Button16Click(QObject* sender);
    void Image1Click(QObject* sender);
    void Image15Click(QObject* sender);

    // ---- parameter readback (parameters/readback.cpp) ----
    void hideResultIcons();
    void readParameters(QObject* sender);
    void readSpiParameters(QObject* sender);
    void readPwmParameters(QObject* sender);
    std::int32_t buildSpeedList(std::int32_t value);
    void setInterpolationCaption();

    // ---- parameter programming (parameters/*.cpp) ----
    // resolution and interpolation (parameters/resolution*.cpp); keyChar may be replaced or
    // set to null to drop the typed character
    void Edit2KeyDown(QObject* sender, int key, QChar& keyChar);
    void Edit2Exit(QObject* sender);
    void Edit7KeyDown(QObject* sender, int key, QChar& keyChar);
    void Edit7Exit(QObject* sender);
    void programResolution(QObject* sender);
    void programInterpolation(QObject* sender);
    void ComboBox3Change(QObject* sender);  // direction (parameters/direction.cpp)
    void ComboBox4Change(QObject* sender);  // index length (parameters/index_length.cpp)
    void Button3Click(QObject* sender);     // index position (parameters/index_position.cpp)
    void ComboBox5Change(QObject* sender);  // output circuit (parameters/output_circuit.cpp)
    void ComboBox6Change(QObject* sender);  // maximum speed (parameters/max_speed.cpp)
    void connectParameterHandlers();        // parameters/wiring.cpp

    // ---- status and diagnostics (diagnostics/*.cpp) ----
    void Button4Click(QObject* sender);
    void Button5Click(QObject* sender);
    void Button6Click(QObject* sender);
    void decodePwmStatus();
    void decodeSpiStatus();
    bool refreshConfigRegisters();
    // True only when its last try read both words back and they flag no problem.
    bool clearStatusWords();

    // ---- configuration page: register image, configure and verify, calibration, parameter
    //      block, serial number (calibration/*.cpp) ----
    void connectCalibrationHandlers();
    void Button12Click(QObject* sender);
    void Timer3Timer(QObject* sender);
    void warnLeftPending();
    void Button10Click(QObject* sender);
    void Button13Click(QObject* sender);
    void startCalibration();
    void stopCalibration();
    void Timer2Timer(QObject* sender);
    void appendParameterBlock();
    void Button17Click(QObject* sender);
    void Edit5KeyDown(QObject* sender, int key);

    // ---- parameter profiles (profiles/profile_window.cpp) ----
    // Header controls beside the design's: a profile saved from this encoder, applied to the next.
    TButton* ButtonSaveProfile;
    TButton* ButtonApplyProfile;
    void ButtonSaveProfileClick(QObject* sender);
    void ButtonApplyProfileClick(QObject* sender);
    // Enabled while an encoder is connected; run at the end of both connect handlers.
    void updateProfileButtons();
    // Reads every parameter back and writes them as a profile; the error text, or empty.
    QString saveParametersTo(const QString& path, QObject* sender);
    // Reads and checks a profile for the connected encoder and opens the apply dialog (not
    // modal when `modal` is false: tests drive it). Null and a message shown when refused.
    class ApplyDialog* openApplyDialog(const QString& path, bool modal = true);

    // ---- records (records/records_window.cpp) ----
    // How many records wait in the spool for the record store; hidden while none does.
    TLabel* LabelRecordsWaiting = nullptr;
    void showRecordsWaiting(int count);
    // Records the store refused for good, set aside in the spool: the count in red, with the reason.
    TLabel* LabelRecordsRefused = nullptr;
    void showRecordsRefused(int count, const QString& reason);

    // ---- records: the History view (records/history_window.cpp) ----
    TButton* ButtonHistory = nullptr;
    void ButtonHistoryClick(QObject* sender);
    // Opens the History view on the records `filter` selects (a station, an hour, verdicts).
    void showRecords(const records::RecordFilter& filter);
    // Made on first use; a child window of this one.
    records::HistoryView* historyView();
    void retranslateHistory();
    // "Restore these settings": the Apply dialog on a record's after-values, recorded as a
    // restore (profiles/restore_window.cpp). Null, and why in `refusal`, when it cannot be.
    class ApplyDialog* openRestoreDialog(const records::Record& record, QString* refusal = nullptr);
    // ---- the Line view (app/line_view.cpp) and the calibration chart (calibration/calibration_chart.cpp) ----
    TButton* ButtonLineView = nullptr;
    void ButtonLineViewClick(QObject* sender);
    LineView* lineView();
    // The configuration page's chart of the calibration run; fed by Timer2Timer's readings only.
    CalibrationChart* calibrationChart = nullptr;
    // Their texts after a language flag.
    void retranslateCharts();

    // The picture helpers of the resource holder.
    const TImage* successPicture() const { return Image2; }
    const TImage* failurePicture() const { return Image3; }
    const TImage* attentionPicture() const { return Image4; }
    const TImage* pendingPicture() const { return Image25; }

    // Client area operations.
    void setClientSize(int width, int height);

    const WindowOptions& options() const { return options_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();  // app/window_design.cpp
    void buildProfileControls();  // profiles/profile_window.cpp
    void buildRecordsControls();  // records/records_window.cpp
    void buildHistoryControls();  // records/history_window.cpp
    records::HistoryView* historyView_ = nullptr;
    void buildLineControls();     // app/line_view.cpp
    void connectHandlers();
    // Caption from the holder Label18, with the simulation mark when simulated.
    void applyCaption();
    WindowOptions options_;
    bool destroyed_ = false;

    // ---- field readiness: where the window stood before it was widened ----
    std::optional<QPoint> placeBeforeWidening_;
};

// The one window of the tool.
extern TForm1* Form1;
