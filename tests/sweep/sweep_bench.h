// The fault sweep's bench: one window (or one headless run) against one simulated encoder per
// case, the encoder behind a line that can spoil one reply or hold it busy after one code 2,
// a record store of its own, and what the encoder holds read from its registers, not through
// the tool, so the tool's picture is judged against the device.
#pragma once

#include "app/Unit1.h"
#include "profiles/profile.h"
#include "records/record.h"
#include "records/recorder.h"
#include "sim/line_device.h"
#include "sim/pwm_encoder.h"
#include "sim/spi_encoder.h"

#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sweep {

// The encoder of a case behind the interface's lines: it passes every period through, notes
// when a byte is clocked in, and can spoil one SPI byte (only its top bit set: odd parity, which
// no configuration register holds). The simulator spoils pulse-width replies itself.
class FaultyLine : public sim::LineDevice {
public:
    explicit FaultyLine(std::shared_ptr<sim::LineDevice> inner);

    bool period(const sim::LinePeriod& p) override;
    void burstEnd() override;
    void purge() override { inner_->purge(); }
    void highByte(std::uint8_t value, std::uint8_t direction) override { inner_->highByte(value, direction); }

    // Counting starts over; `spoil` is the ordinal of the capture to spoil from here (0: none).
    void arm(int spoil);
    // The driver call count (sim::calls().size()) at each capture since arm().
    const std::vector<std::size_t>& captureCalls() const { return captureCalls_; }

private:
    std::shared_ptr<sim::LineDevice> inner_;
    int spoil_ = 0;
    int captures_ = 0, bit_ = 0;
    bool inCapture_ = false;
    std::vector<std::size_t> captureCalls_;
};

// What an encoder holds, as a profile; keys whose registers read as no profile value are listed.
struct Held {
    Profile profile;
    QStringList unreadable;
    QString text(const QString& key) const
    {
        return unreadable.contains(key) ? QStringLiteral("?") : profileValueText(profile, key);
    }
};

enum class Kind { Row, ApplyDialog, ApplyHeadless, Configure, CalibrationEnd, ClearError };

struct Bench;

struct Action {
    std::string name;
    Kind kind = Kind::Row;
    int model = 1;
    QString operation;  // its record's operation
    std::function<void(Bench&)> prepare;  // encoder, window and state up to the action
    std::function<void(Bench&)> act;
    // The tool's own verdict of success other than the record and the exit code: a tick,
    // "Verified", the calibration's success picture and line.
    std::function<bool(Bench&)> shownGood;
    // The encoder holds the action's target in effect and saved; the reason when not.
    std::function<QString(Bench&)> missesTarget;
};

struct Bench {
    Bench();
    ~Bench();

    // Starts a case over: no window, a fresh simulated interface, an empty record store.
    void reset();
    // Attaches an encoder of the family behind the faulty line and connects a standard window
    // with the service features as model entry `model`.
    void attachPwm();
    void attachSpi();
    TForm1& connect(int model);

    EncoderFamily family() const;
    Held held(bool saved) const;
    // The window's fields and the session's values against what the encoder holds in effect.
    QStringList fieldMismatches() const;
    // Pending values that differ from what is in effect, open write enables, counts written but
    // not in use; and settings in effect that are not saved.
    QStringList pendingProblems() const;
    QStringList unsavedSettings() const;
    // Every record committed since reset(), oldest first.
    std::vector<records::Record> records() const;
    // A record's after-values against what the encoder holds in effect.
    QStringList afterMismatches(const records::Record& record) const;
    // Everything the tool said since the action began: log lines, dialog texts, boxes, output.
    QString shownText() const;
    bool warningShown() const;
    // After the warning: a further store must not reach the wire.
    bool storeRefused();

    int device = 0;
    std::unique_ptr<TForm1> form;
    std::shared_ptr<sim::PwmEncoder> pwm;
    std::shared_ptr<sim::SpiEncoder> spi;
    std::shared_ptr<FaultyLine> line;
    int lockedFrom = 0;              // the encoder's registers are locked from this call on
    QStringList messages;            // exceptions shown
    int linesBefore = 0;
    std::optional<int> exitCode;     // a headless run's
    QString output;                  // a headless run's standard output and error
    class ApplyDialog* dialog = nullptr;
    // Records, profiles and files of the cases: in memory where the system offers it, since
    // every commit and profile write syncs to disk.
    QTemporaryDir dir;
    std::unique_ptr<records::Recorder> recorder;
};

// The table of actions.
std::vector<Action> actions();

}  // namespace sweep
