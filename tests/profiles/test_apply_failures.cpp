// Apply when a row's store fails: the verdict is never "Verified", the failed row is named with
// why and what the encoder now holds (in the dialog and in --apply's lines), and the one record
// of the apply says failed, committed before the verdict is out. An exception on the way fails
// the apply and its record with the message.
#include "app/app_exceptions.h"
#include "app/command_line.h"
#include "app/headless_run.h"
#include "app/session_state.h"
#include "link/log_sink.h"
#include "profiles/apply_dialog.h"
#include "profiles/profile_apply.h"
#include "profiles/profile_command.h"
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"
#include "records/operation_record.h"
#include "records/profile_run.h"
#include "records/recorder.h"
#include "records/spool.h"
#include "records/sql_store.h"
#include "sim/sim_interface.h"
#include "sim/wire_log.h"
#include "support/local_recorder.h"
#include "support/window_fixture.h"

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>

#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

using namespace profile_test;
using records::Record;
using records::Verdict;

namespace {

enum class Fault { None, BusyAfterActivate, NeverReady, StoreWriteFails };

struct FailureCase {
    const char* name;
    Fault fault;
    // The dialog's verdict line; the row's "Read back" cell; the record's verdict and detail;
    // --apply's line of the direction row and its exit code.
    const char* verdict;
    const char* readBackCell;
    Verdict recorded;
    const char* detail;
    const char* line;
    int exitCode;
    const char* logged;  // the reason line the log gives
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The profile changes the direction only; the encoder holds Standard.
const FailureCase kCases[] = {
    {"none", Fault::None, "Verified: every value read back equals the profile.", "✓ Inverted", Verdict::Ok, "",
     "direction standard -> inverted ok", kExitVerified, ""},
    // Code 2 took effect, the encoder stays busy, code 4 is never written: the readback finds the
    // new direction in effect, yet it is not saved.
    {"busy after activate", Fault::BusyAfterActivate,
     "Count direction FAILED (encoder never ready); the encoder holds Inverted (in effect until switched off, not saved).",
     "✗ holds Inverted (in effect until switched off, not saved) (failed: encoder never ready)", Verdict::Failed,
     "direction: encoder never ready; holds inverted (in effect until switched off, not saved)",
     "direction standard -> inverted FAILED: encoder never ready; holds inverted in effect until switched off, not saved",
     kExitDiffers, "The encoder never became ready for a command"},
    {"never ready", Fault::NeverReady, "Count direction FAILED (encoder never ready); the encoder holds Standard.",
     "✗ holds Standard (failed: encoder never ready)", Verdict::Failed, "direction: encoder never ready; holds standard",
     "direction standard -> inverted FAILED: encoder never ready; holds standard", kExitDiffers,
     "The encoder never became ready for a command"},
    // The direction's own write fails (the second FT_Write of its handler, after the index
    // length query).
    {"store write fails", Fault::StoreWriteFails,
     "Count direction FAILED (a transfer failed); the encoder holds Standard.",
     "✗ holds Standard (failed: a transfer failed)", Verdict::Failed, "direction: a transfer failed; holds standard",
     "direction standard -> inverted FAILED: a transfer failed; holds standard", kExitTransferFailed, " using "},
};

// The encoder on the lines, watched: at the end of the first burst that holds a transfer
// `picks` chooses, `action` runs once (a fault armed, an exception thrown out of the driver
// call, as an allocation that fails deep inside would).
class WatchedEncoder : public sim::LineDevice {
public:
    using Picker = std::function<bool(const sim::WireEvent&, int indexLengthQueries, bool directionWritten)>;
    WatchedEncoder(std::shared_ptr<sim::PwmEncoder> encoder, Picker picks, std::function<void()> action)
        : encoder_(std::move(encoder)), picks_(std::move(picks)), action_(std::move(action))
    {
    }
    bool period(const sim::LinePeriod& p) override { return encoder_->period(p); }
    void purge() override { encoder_->purge(); }
    void highByte(std::uint8_t value, std::uint8_t direction) override { encoder_->highByte(value, direction); }
    void burstEnd() override
    {
        encoder_->burstEnd();
        const auto& events = sim::wireEvents();
        for (; seen_ < events.size(); ++seen_) {
            const sim::WireEvent& e = events[seen_];
            queries_ += e.kind == sim::WireEvent::PwmQuery && e.address == reg::PWM_INDEX_LENGTH ? 1 : 0;
            const bool picked = !fired_ && picks_(e, queries_, directionWritten_);
            directionWritten_ = directionWritten_ || (e.kind == sim::WireEvent::PwmWrite && e.address == reg::PWM_DIRECTION);
            if (picked) {
                fired_ = true;
                ++seen_;
                action_();
                return;
            }
        }
    }

private:
    std::shared_ptr<sim::PwmEncoder> encoder_;
    Picker picks_;
    std::function<void()> action_;
    std::size_t seen_ = 0;
    int queries_ = 0;
    bool fired_ = false, directionWritten_ = false;
};

class ApplyFailures : public WindowFixture, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        records::profileRun() = records::ProfileRun{};  // this process's headless run starts afresh
        ASSERT_TRUE(dir.isValid());
        device = addInterface();
        encoder = std::make_shared<sim::PwmEncoder>();
        hold(*encoder, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
        attachEncoder(device, encoder);
        profilePath = dir.filePath("profile.json");
        ASSERT_EQ(writeProfileFile(profilePath, make(1, EncoderFamily::PwmRotary, 1024, false, true, 0),
                                   ProfileLanguage::English),
                  "");
        recorder = installLocalRecorder(dir, "station-1", "OEM");
    }
    void TearDown() override
    {
        form.reset();
        records::installRecorder(nullptr);
        recorder.reset();
        WindowFixture::TearDown();
    }

    // Arms the fault for what follows (programming only: the encoder was read without it).
    void arm(Fault fault)
    {
        switch (fault) {
        case Fault::None: break;
        case Fault::BusyAfterActivate: encoder->setBusyPolls(11); break;
        case Fault::NeverReady: encoder->setNeverReady(true); break;
        case Fault::StoreWriteFails: sim::failCall("FT_Write", 2, FT_IO_ERROR); break;
        }
    }

    std::vector<Record> recordsOf(const QString& operation)
    {
        records::SqlStore store(recorder->options().store, 1);
        std::vector<Record> found;
        for (const Record& r : store.history(std::nullopt, std::nullopt).value_or(std::vector<Record>{}))
            if (r.operation == operation)
                found.push_back(r);
        return found;
    }

    QTemporaryDir dir;
    int device = 0;
    std::shared_ptr<sim::PwmEncoder> encoder;
    QString profilePath;
    std::unique_ptr<records::Recorder> recorder;
};

}  // namespace

TEST_P(ApplyFailures, TheDialogNamesTheFailedRowAndWhatTheEncoderHolds)
{
    const FailureCase& c = GetParam();
    TForm1& f = createWindow(options(true, false, "en"));
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);
    ApplyDialog* d = f.openApplyDialog(profilePath, false);
    ASSERT_NE(d, nullptr);
    const int row = 1;  // resolution, direction, index length, speed
    ASSERT_EQ(d->table->item(row, 0)->text(), "Count direction");

    arm(c.fault);
    d->program();
    ASSERT_TRUE(d->outcome());
    EXPECT_EQ(d->outcome()->verified(), c.fault == Fault::None);
    EXPECT_EQ(d->status->text().toStdString(), c.verdict);
    EXPECT_FALSE(d->status->text().contains("log"));
    EXPECT_EQ(d->table->item(row, 3)->text(), c.fault == Fault::None ? "done" : "failed");
    EXPECT_EQ(d->table->item(row, 4)->text().toStdString(), c.readBackCell);

    // The apply's record: one, with the verdict the dialog shows.
    const std::vector<Record> applies = recordsOf("apply");
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies.front().verdict, c.recorded);
    EXPECT_EQ(applies.front().verdictDetail.toStdString(), c.detail);
    const std::vector<Record> rows = recordsOf("direction");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().verdict, c.fault == Fault::None ? Verdict::Ok : Verdict::Failed);
}

// --apply on the same encoder: the record store cannot be written, so the commit says on standard
// error that the record waits in the spool; with both streams in one file, that note must come
// before the first result line.
TEST_P(ApplyFailures, ApplyCommandPrintsTheFailedRowAfterItsRecordIsCommitted)
{
    const FailureCase& c = GetParam();
    records::Recorder::Options o = recorder->options();
    QFile blocker(dir.filePath("blocked"));  // a file where the store's folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    o.store.sqlitePath = dir.filePath("blocked/records.sqlite");
    records::installRecorder(nullptr);
    recorder = std::make_unique<records::Recorder>(o);
    records::installRecorder(recorder.get());
    records::setHeadlessRecording(true);
    setLogToStderr(false);  // as a headless run has it
    // Busy and never ready only show once a command code is written: the connection and the
    // readback before programming write none. The direction's write fails as in the window: the
    // FT_Write after its handler's query of the index length (the second of the run).
    if (c.fault == Fault::StoreWriteFails)
        attachEncoder(device, std::make_shared<WatchedEncoder>(
                                  encoder, [](const sim::WireEvent&, int queries, bool) { return queries == 2; },
                                  [] { sim::failCall("FT_Write", 1, FT_IO_ERROR); }));
    else
        arm(c.fault);

    ProfileCommand command;
    command.kind = ProfileCommand::Kind::Apply;
    command.profilePath = profilePath;
    const QString both = dir.filePath("output");
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    const int file = ::open(both.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDOUT_FILENO);
    dup2(file, STDERR_FILENO);
    const int rc = runHeadless([&] { return runProfileCommand(command); });
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    ::close(file);
    QFile in(both);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString output = QString::fromUtf8(in.readAll());
    SCOPED_TRACE(output.toStdString());

    EXPECT_EQ(rc, c.exitCode);
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.line) + '\n'));
    // The row's own record waits in the spool first; the apply's is the last one there.
    const qsizetype committed = output.lastIndexOf("the record waits in the spool");
    ASSERT_GE(committed, 0);
    EXPECT_LT(committed, output.indexOf("resolution 1024 -> 1024"));
    if (c.fault != Fault::None) {
        // The verdict and the reason the window's log would show, after the record too.
        EXPECT_GT(output.indexOf(QString::fromUtf8("encoder-setup: ") + c.verdict, 0, Qt::CaseInsensitive), committed);
        EXPECT_GE(output.indexOf(QLatin1String(c.logged), committed), 0);
    } else {
        EXPECT_FALSE(output.contains("FAILED"));
    }
    // The run's records wait for the one store it was given, whichever key the spool files it under.
    records::Spool spool(o.spoolPath);
    const auto counts = spool.counts();
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->waiting.size(), 1);
    const auto spooled = spool.pending(counts->waiting.firstKey());
    ASSERT_TRUE(spooled);
    std::vector<Record> applies;
    for (const Record& r : *spooled)
        if (r.operation == "apply")
            applies.push_back(r);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies.front().verdict, c.recorded);
    EXPECT_EQ(applies.front().verdictDetail.toStdString(), c.detail);
}

INSTANTIATE_TEST_SUITE_P(Faults, ApplyFailures, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

// An exception on the way: caught by the handler's guard (the direction's store, the readback
// after programming), or escaping the run itself (the connect's readback, which the headless
// run calls directly). Either way the run exits 8 with the message, its one apply record says
// failed with that message, and the record is out before the message.
TEST_F(ApplyFailures, AnExceptionFailsTheRunAndItsRecordWithItsMessage)
{
    struct Case {
        const char* name;
        WatchedEncoder::Picker fires;
    };
    const Case cases[] = {
        {"in the direction's handler",
         [](const sim::WireEvent& e, int, bool) { return e.kind == sim::WireEvent::PwmWrite && e.address == reg::PWM_DIRECTION; }},
        {"in the readback after programming",
         [](const sim::WireEvent& e, int, bool written) {
             return written && e.kind == sim::WireEvent::PwmQuery && e.address == reg::PWM_DIRECTION;
         }},
        {"in the connect's readback",
         [](const sim::WireEvent& e, int, bool written) {
             return !written && e.kind == sim::WireEvent::PwmQuery && e.address == reg::PWM_DIRECTION;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hold(*encoder, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
        sim::clearWireLog();
        attachEncoder(device, std::make_shared<WatchedEncoder>(encoder, c.fires, [] {
                          throw std::runtime_error("out of memory in the simulated driver");
                      }));
        records::setHeadlessRecording(true);
        ProfileCommand command;
        command.kind = ProfileCommand::Kind::Apply;
        command.profilePath = profilePath;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = runHeadless([&] { return runProfileCommand(command); });
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(out + err);

        EXPECT_EQ(rc, kExitUnexpected);
        EXPECT_NE(err.find("encoder-setup: unexpected error: out of memory in the simulated driver"), std::string::npos);
        EXPECT_EQ(out.find("direction standard -> inverted ok"), std::string::npos);
        std::vector<Record> applies = recordsOf("apply");
        ASSERT_EQ(applies.size(), 1u);
        EXPECT_EQ(applies.front().verdict, Verdict::Failed);
        EXPECT_EQ(applies.front().verdictDetail, "unexpected error: out of memory in the simulated driver");
        // The next case is a run of its own, on a clean store.
        records::profileRun() = records::ProfileRun{};
        records::installRecorder(nullptr);
        recorder.reset();
        QFile::remove(dir.filePath("records.sqlite"));
        records::Recorder::Options o;
        o.store.sqlitePath = dir.filePath("records.sqlite");
        o.spoolPath = dir.filePath("spool.sqlite");
        o.station = records::thisStation("station-1", "1.0.0", "OEM");
        recorder = std::make_unique<records::Recorder>(o);
        records::installRecorder(recorder.get());
    }
}

// In the window, an exception in a row's handler is shown by the handler guard; the dialog's
// verdict is not "Verified" and the apply's record says failed with the message.
TEST_F(ApplyFailures, AnExceptionInTheDialogFailsTheApplyAndItsRecord)
{
    QStringList shown;
    setExceptionPresenter([&shown](const QString& message) { shown << message; });
    TForm1& f = createWindow(options(true, false, "en"));
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);
    ApplyDialog* d = f.openApplyDialog(profilePath, false);
    ASSERT_NE(d, nullptr);
    attachEncoder(device, std::make_shared<WatchedEncoder>(
                              encoder,
                              [](const sim::WireEvent& e, int, bool) {
                                  return e.kind == sim::WireEvent::PwmWrite && e.address == reg::PWM_DIRECTION;
                              },
                              [] { throw std::runtime_error("out of memory in the simulated driver"); }));
    d->program();
    setExceptionPresenter(nullptr);
    EXPECT_EQ(shown, QStringList{"out of memory in the simulated driver"});
    ASSERT_TRUE(d->outcome());
    EXPECT_FALSE(d->outcome()->verified());
    EXPECT_TRUE(d->status->text().contains("An unexpected error ended a step: out of memory in the simulated driver"))
        << d->status->text().toStdString();
    const std::vector<Record> applies = recordsOf("apply");
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies.front().verdict, Verdict::Failed);
    EXPECT_EQ(applies.front().verdictDetail, "unexpected error: out of memory in the simulated driver");
    // The direction's handler ended with the exception: its one record says failed.
    const std::vector<Record> rows = recordsOf("direction");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().verdict, Verdict::Failed);
}
