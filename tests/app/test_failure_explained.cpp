// Every failure explained: why no interface was found, a device without access, the log on
// standard error with a time stamp, and the status icons' tooltips carrying the lines of the
// operation they failed in.
#include "support/window_fixture.h"

#include "app/log_translation.h"
#include "app/session_state.h"
#include "link/log_sink.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"

#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

namespace {

const char* const kNoDevice = "No interface found: the driver lists no FTDI device.";
// %1 the device, %2 the account the tests run as.
const char* const kPermission =
    "No permission to open the FTDI device %1: the udev rule 60-encoder-setup.rules grants it to "
    "the user at a local seat and to the group encoder-setup. Install the rule and plug the "
    "interface in again; without a seat (a service, SSH), add the user to the group (sudo "
    "usermod -aG encoder-setup %2) and log in again (README, Troubleshooting).";

QString permissionLine(const char* device)
{
    const passwd* me = getpwuid(geteuid());
    return QString(kPermission).arg(QString::fromUtf8(device), me ? QString::fromUtf8(me->pw_name) : "USER");
}

struct ListingCase {
    const char* name;
    std::function<void(WindowFixture&)> attach;  // lists devices before the window starts
    QStringList log;                              // Memo3 after start-up, in English
};

class FailureExplained : public WindowFixture {
public:
    using WindowFixture::addInterface;
};

TEST_F(FailureExplained, ConnectInterfaceSaysWhyNothingWasOpened)
{
    const ListingCase cases[] = {
        {"nothing listed", [](WindowFixture&) {}, {kNoDevice}},
        {"other FTDI devices",
         [](WindowFixture&) {
             sim::addDevice("FT232R USB UART", "A1");
             sim::addDevice("Dual RS232-HS A", "B1A");
         },
         {"No interface found: the driver lists 2 FTDI device(s), none with an accepted "
          "description (seen: \"FT232R USB UART\", \"Dual RS232-HS A\")."}},
        // As libusb shows a chip without access: listed, its strings unreadable.
        {"no access, strings unreadable",
         [](WindowFixture&) { sim::denyPermission(sim::addDevice("", "")); },
         {permissionLine("(description unreadable)"),
          "No interface found: the driver lists 1 FTDI device(s), none with an accepted "
          "description (seen: (description unreadable))."}},
        // An accepted interface that cannot be opened: the failed open, then the reason.
        {"no access to an accepted interface",
         [](WindowFixture&) { sim::denyPermission(sim::addDevice("KIT_TR/MV40 B", "S1B")); },
         {"Error: device not opened using FT_OpenEx",
          permissionLine("\"KIT_TR/MV40 B\"")}},
        // A failed listing explains itself; no guess follows it.
        {"listing fails",
         [](WindowFixture&) {
             sim::addDevice("KIT_TR/MV40 B", "S1B");
             sim::failCall("FT_CreateDeviceInfoList", 1, FT_IO_ERROR);
         },
         {"Error: I/O error using FT_CreateDeviceInfoList"}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::install();
        c.attach(*this);
        TForm1& f = createWindow();
        EXPECT_EQ(logLines(), c.log);
        EXPECT_EQ(f.Image7->pictureKey(), f.failurePicture()->pictureKey());
        const QString tip = f.Image7->tooltipText();
        EXPECT_TRUE(tip.startsWith("Failed at ")) << tip.toStdString();
        for (const QString& line : c.log)
            EXPECT_TRUE(tip.contains(line)) << tip.toStdString();
        form.reset();
    }
}

TEST(LogTranslation, LinesWithDetailsKeepTheirDetailsInItalian)
{
    const struct {
        const char* english;
        const char* italian;
    } cases[] = {
        {kNoDevice, "Nessuna interfaccia trovata: il driver non elenca alcun dispositivo FTDI."},
        {"No interface found: the driver lists 2 FTDI device(s), none with an accepted "
         "description (seen: \"FT232R USB UART\", \"Dual RS232-HS A\").",
         "Nessuna interfaccia trovata: il driver elenca 2 dispositivi FTDI, nessuno con una "
         "descrizione accettata (visti: \"FT232R USB UART\", \"Dual RS232-HS A\")."},
        {"No permission to open the FTDI device \"RTC40/VXP40 PROG TOOL A\": the udev rule "
         "60-encoder-setup.rules grants it to the user at a local seat and to the group "
         "encoder-setup. Install the rule and plug the interface in again; without a seat (a "
         "service, SSH), add the user to the group (sudo usermod -aG encoder-setup line3) and log "
         "in again (README, Troubleshooting).",
         "Nessun permesso per aprire il dispositivo FTDI \"RTC40/VXP40 PROG TOOL A\": la regola "
         "udev 60-encoder-setup.rules lo concede all'utente di una postazione locale e al gruppo "
         "encoder-setup. Installare la regola e ricollegare l'interfaccia; senza postazione (un "
         "servizio, SSH), aggiungere l'utente al gruppo (sudo usermod -aG encoder-setup line3) ed "
         "eseguire di nuovo l'accesso (README, Troubleshooting)."},
        {"Error: I/O error using FT_CreateDeviceInfoList",
         "Error: I/O error using FT_CreateDeviceInfoList"},  // driver lines stay as logged
        // Failures no driver error stands behind.
        {"No valid reply from the encoder to the read of 0x8046 (C0).",
         "Nessuna risposta valida dall'encoder alla lettura di 0x8046 (C0)."},
        {"The encoder never became ready for a command: register 0x80B0 did not read 0 in 11 polls.",
         "L'encoder non è mai stato pronto per un comando: il registro 0x80B0 non ha letto 0 in 11 "
         "interrogazioni."},
        {"Maximum speed: no reference frequency for entry 1; nothing was written.",
         "Velocità massima: nessuna frequenza di riferimento per la voce 1; non è stato scritto nulla."},
        {"Maximum speed: entry 5 is outside the filter table; nothing was written.",
         "Velocità massima: la voce 5 è fuori dalla tabella dei filtri; non è stato scritto nulla."},
        {"The encoder's identification (register 25) read 15, outside 16 to 96: no SPI encoder recognised.",
         "L'identificazione dell'encoder (registro 25) ha letto 15, fuori da 16 a 96: nessun encoder SPI "
         "riconosciuto."},
        {"Direction: the code 33 read from the encoder is not in the direction table.",
         "Direzione: il codice 33 letto dall'encoder non è nella tabella delle direzioni."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translateLogLine(QString::fromUtf8(c.english), "it").toStdString(), c.italian);
        EXPECT_EQ(translateLogLine(QString::fromUtf8(c.english), "en").toStdString(), c.english);
    }
}

TEST_F(FailureExplained, LinesAndTooltipsFollowTheWindowLanguage)
{
    TForm1& f = createWindow(options(true, false, "it"));
    EXPECT_TRUE(logLines().contains(
        "Nessuna interfaccia trovata: il driver non elenca alcun dispositivo FTDI."))
        << logLines().join('\n').toStdString();
    EXPECT_TRUE(f.Image7->tooltipText().contains("Nessuna interfaccia trovata"));
    EXPECT_TRUE(f.Image7->tooltipText().startsWith("Non riuscito alle "));
    // The tooltip is composed when shown, so it follows a later language switch.
    f.Image1Click(f.Image1);
    EXPECT_TRUE(f.Image7->tooltipText().contains(kNoDevice));
    // A driver status line has no translation and stays as logged.
    sim::failCall("FT_CreateDeviceInfoList", 1, FT_IO_ERROR);
    f.Image15Click(f.Image15);
    f.Button1->click();
    EXPECT_TRUE(f.Image7->tooltipText().contains("Error: I/O error using FT_CreateDeviceInfoList"));
}

// Each click is one operation: a tooltip shows its own operation's lines and none of earlier
// ones; a success says when.
TEST_F(FailureExplained, TooltipHoldsOnlyTheFailedOperationsLines)
{
    TForm1& f = createWindow();
    ASSERT_TRUE(f.Image7->tooltipText().contains(kNoDevice));

    addInterface();
    f.Button1->click();
    ASSERT_TRUE(session.interfaceConnected);
    EXPECT_TRUE(QRegularExpression("^Succeeded at \\d\\d:\\d\\d:\\d\\d$")
                    .match(f.Image7->tooltipText())
                    .hasMatch())
        << f.Image7->tooltipText().toStdString();

    sim::failCall("FT_GetDeviceInfoList", 1, FT_OTHER_ERROR);
    f.Button1->click();
    const QString tip = f.Image7->tooltipText();
    EXPECT_TRUE(tip.contains("Error: other error using FT_GetDeviceInfoList")) << tip.toStdString();
    EXPECT_FALSE(tip.contains(kNoDevice)) << tip.toStdString();
    // A line logged after the operation ended (a later, unrelated failure) does not join it.
    logLine("Error: I/O error using SPI_ReadBytes");
    EXPECT_EQ(f.Image7->tooltipText(), tip);
}

// A long run's log stays bounded: Memo3 keeps the latest lines, as many as the log keeps, and a
// failure icon's tooltip still shows its own operation's lines.
TEST_F(FailureExplained, LogMemoKeepsTheLatestLinesOfALongRun)
{
    TForm1& f = createWindow();
    // Quiet for the flood only; the later tests of this program expect the lines on stderr.
    struct Quiet {
        Quiet() { setLogToStderr(false); }
        ~Quiet() { setLogToStderr(true); }
    } quiet;
    for (std::size_t i = 0; i < kKeptLogLines + 100; ++i)
        logLine("Error: I/O error using FT_Write " + std::to_string(i));
    const QStringList memo = f.Memo3->lines();
    ASSERT_EQ(memo.size(), static_cast<qsizetype>(kKeptLogLines));
    EXPECT_TRUE(memo.constLast().endsWith(QString::number(kKeptLogLines + 99))) << memo.constLast().toStdString();

    addInterface();
    sim::failCall("FT_GetDeviceInfoList", 1, FT_OTHER_ERROR);
    f.Button1->click();
    EXPECT_TRUE(f.Image7->tooltipText().contains("Error: other error using FT_GetDeviceInfoList"));
    EXPECT_EQ(f.Memo3->lines().size(), static_cast<qsizetype>(kKeptLogLines));
}

// An icon given failurePicture by any handler explains itself: here the encoder icon after an
// identification whose transfer failed, and one whose encoder simply did not answer.
TEST_F(FailureExplained, EncoderIconExplainsItsFailure)
{
    const int device = addInterface();
    auto encoder = sim::attachSpiEncoder(device);
    TForm1& f = createWindow();
    f.ComboBox1->setItemIndex(0);
    ASSERT_TRUE(session.encoderConnected);

    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    f.Button2->click();
    EXPECT_EQ(f.Image8->pictureKey(), f.failurePicture()->pictureKey());
    EXPECT_TRUE(f.Image8->tooltipText().contains("Error: I/O error using SPI_WriteBytes"))
        << f.Image8->tooltipText().toStdString();

    encoder->setReg(25, 15);
    f.Button2->click();
    EXPECT_TRUE(f.Image8->tooltipText().contains(
        "The encoder's identification (register 25) read 15, outside 16 to 96: no SPI encoder recognised."))
        << f.Image8->tooltipText().toStdString();
}

// A failure no driver error stands behind (here an encoder that never becomes ready for the
// store) is one line in the window's language, in the log memo, on standard error and in the
// row's tooltip.
TEST_F(FailureExplained, FailureWithoutADriverErrorIsOneLineInTheWindowsLanguage)
{
    const int device = addInterface();
    auto encoder = sim::attachPwmEncoder(device);
    TForm1& f = createWindow(options(false, false, "it"));
    if (f.ComboBox1->itemIndex() == 1)
        f.Button2->click();
    else
        f.ComboBox1->setItemIndex(1);
    ASSERT_TRUE(session.encoderConnected);
    encoder->setNeverReady(true);
    f.Memo3->clearLines();

    testing::internal::CaptureStderr();
    f.ComboBox3->setItemIndex(1);
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());

    const QString italian = QString::fromUtf8(
        "L'encoder non è mai stato pronto per un comando: il registro 0x80B0 non ha letto 0 in 11 interrogazioni.");
    EXPECT_EQ(f.Memo3->lines(), QStringList{italian});
    EXPECT_EQ(err.count(italian), 1) << err.toStdString();
    EXPECT_EQ(f.Image11->pictureKey(), f.failurePicture()->pictureKey());
    EXPECT_TRUE(f.Image11->tooltipText().contains(italian)) << f.Image11->tooltipText().toStdString();
}

TEST_F(FailureExplained, EveryLogLineReachesStandardErrorWithATimeStamp)
{
    testing::internal::CaptureStderr();
    createWindow();
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("(^|\\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1\\n")
                        .arg(QRegularExpression::escape(kNoDevice)))
                    .match(err)
                    .hasMatch())
        << err.toStdString();
}

}  // namespace
