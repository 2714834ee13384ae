// Start-up of the real window against the simulated interface: editions, lists, caption,
// layout and colours, the first Connect interface, and closing.
#include "support/window_fixture.h"

#include "app/lang.h"
#include "app/session_state.h"
#include "link/interface_session.h"
#include "link/log_sink.h"
#include "link/trace.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>

namespace {

long countCalls(const std::string& name)
{
    const auto& c = sim::calls();
    return std::count(c.begin(), c.end(), name);
}

struct EditionCase {
    const char* name;
    bool oem;
    bool service;
    QStringList models;
    QString interfaceEntry;
    bool serviceControlsShown;
    int flagY;
    std::uint32_t labelColour;
    std::uint32_t backdropFill;
};

void PrintTo(const EditionCase& c, std::ostream* os) { *os << c.name; }

class EditionStartup : public WindowFixture, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(EditionStartup, ListsCaptionServiceControlsLayoutAndColours)
{
    const EditionCase& c = GetParam();
    addInterface();
    TForm1& f = createWindow(options(c.oem, c.service, "en"));

    EXPECT_EQ(session.oemEdition, c.oem);
    EXPECT_EQ(session.serviceMode, c.service);
    EXPECT_EQ(f.ComboBox1->items(), c.models);
    EXPECT_EQ(f.ComboBox1->itemIndex(), 1);
    EXPECT_EQ(f.ComboBox2->items(), QStringList{c.interfaceEntry});
    EXPECT_EQ(f.ComboBox2->itemIndex(), 0);
    EXPECT_EQ(f.windowTitle(), "Encoder set up");

    for (QWidget* w : {static_cast<QWidget*>(f.Button11), static_cast<QWidget*>(f.Rectangle16),
                       static_cast<QWidget*>(f.Label28), static_cast<QWidget*>(f.Label29)})
        EXPECT_EQ(w->isVisibleTo(&f), c.serviceControlsShown) << w->objectName().toStdString();
    if (c.serviceControlsShown) {
        EXPECT_EQ(f.Panel4->pos(), QPoint(140, 90));
        EXPECT_EQ(f.Panel7->pos(), QPoint(230, 90));
        EXPECT_EQ(f.Rectangle18->alignment(), TRectangle::Align::Contents);
        EXPECT_EQ(f.Rectangle20->alignment(), TRectangle::Align::Contents);
    }

    // The header takes the edition's picture from its holder.
    const TRectangle* header = c.oem ? f.Rectangle12 : f.Rectangle11;
    EXPECT_EQ(f.Rectangle1->pictureFill().cacheKey(), header->pictureFill().cacheKey());

    EXPECT_EQ(f.size(), QSize(600, 600));
    EXPECT_EQ(f.Image1->pos(), QPoint(555, c.flagY));
    EXPECT_EQ(f.Image15->pos(), QPoint(510, c.flagY));
    for (TPanel* page : {f.Panel1, f.Panel2, f.Panel3})
        EXPECT_FALSE(page->isVisibleTo(&f)) << page->objectName().toStdString();
    EXPECT_EQ(f.Panel1->geometry(), QRect(0, 200, 600, 400));
    EXPECT_EQ(f.Panel3->geometry(), QRect(600, 200, 600, 400));
    EXPECT_EQ(f.Rectangle5->pos(), QPoint(f.Button4->x(), f.Button4->y() + 1));

    EXPECT_EQ(f.Label1->fontColor(), c.labelColour);
    EXPECT_EQ(f.Button1->fontColor(), c.labelColour);
    EXPECT_EQ(f.Button4->fontColor(), 0xFF000000u);
    EXPECT_EQ(f.Rectangle2->fillColor(), c.backdropFill);
    EXPECT_EQ(f.Rectangle4->fillColor(), 0xFFFFFFFFu);
    // Page backdrops: shown (within their hidden pages) only in the standard edition.
    EXPECT_EQ(!f.Rectangle21->isHidden(), !c.oem);
    EXPECT_EQ(!f.Rectangle22->isHidden(), !c.oem);
    EXPECT_EQ(f.autoFillBackground(), !c.oem);
    if (!c.oem) {
        EXPECT_EQ(f.Rectangle21->alignment(), TRectangle::Align::Client);
    }

    // Setting up the lists ran no change handler: the interface was connected exactly once.
    EXPECT_EQ(countCalls("FT_OpenEx"), 1);
}

const QStringList kStandardModels = {"TR40, TR40S, KTR40", "MV40, MV40S, KMV40", "MV25, KMV25",
                                     "LXM7-A",             "LXM7-BD, LXM7-B",    "LXM3-A",
                                     "LXM3-BD, LXM3-B"};

INSTANTIATE_TEST_SUITE_P(
    Editions, EditionStartup,
    ::testing::Values(
        EditionCase{"Oem", true, false, {"RTC40-...-PROG-...", "VXP40-...-PROG-..."},
                    "RTC40/VXP40 PROG TOOL", false, 30, 0xFF000000, 0xFFFFFFFF},
        // Service features take effect in the standard edition only.
        EditionCase{"OemWithService", true, true, {"RTC40-...-PROG-...", "VXP40-...-PROG-..."},
                    "RTC40/VXP40 PROG TOOL", false, 30, 0xFF000000, 0xFFFFFFFF},
        EditionCase{"Standard", false, false, kStandardModels, "KIT TR/MV40", false, 35, 0xFFFFFFFF,
                    0xFF00B08B},
        EditionCase{"StandardService", false, true, kStandardModels, "KIT TR/MV40", true, 35,
                    0xFFFFFFFF, 0xFF00B08B}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowFixture, DesignStateBeforeAnyAction)
{
    addInterface();
    TForm1& f = createWindow();
    EXPECT_EQ(Form1, &f);
    EXPECT_EQ(f.Edit1->text(), "0");
    EXPECT_TRUE(f.Edit1->isReadOnly());
    EXPECT_FALSE(f.Image8->isVisibleTo(&f));
    EXPECT_FALSE(f.CalloutPanel1->isVisibleTo(&f));
    EXPECT_TRUE(f.Image9->isEnabled());
    EXPECT_TRUE(f.Image28->isEnabled());
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.ProgressBar1->progress(), 0.0);
    EXPECT_EQ(f.Timer1->interval(), 200);
    EXPECT_EQ(f.Timer2->interval(), 100);
    EXPECT_EQ(f.Timer3->interval(), 10);
    for (QTimer* t : {f.Timer1, f.Timer2, f.Timer3})
        EXPECT_FALSE(t->isActive());
    // Every control is reachable by its design name.
    for (const char* name : {"Button17", "Edit5", "Label31", "Label30", "Image26", "Image24",
                             "Label27", "Memo1", "Memo3", "Rectangle22", "Label39"})
        EXPECT_NE(f.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(WindowFixture, InterfaceAttachedConnectsAtStartWithoutShowingAPage)
{
    const int device = addInterface();
    TForm1& f = createWindow();
    EXPECT_TRUE(session.interfaceConnected);
    EXPECT_TRUE(f.Image7->isVisibleTo(&f));
    EXPECT_EQ(f.Image7->pictureKey(), f.successPicture()->pictureKey());
    EXPECT_TRUE(f.Button2->isEnabled());
    EXPECT_FALSE(f.Panel1->isVisibleTo(&f));
    EXPECT_TRUE(sim::isOpen(device));
}

TEST_F(WindowFixture, NoInterfaceShowsFailureAndKeepsEncoderButtonDisabled)
{
    TForm1& f = createWindow();
    EXPECT_FALSE(session.interfaceConnected);
    EXPECT_TRUE(f.Image7->isVisibleTo(&f));
    EXPECT_EQ(f.Image7->pictureKey(), f.failurePicture()->pictureKey());
    EXPECT_FALSE(f.Button2->isEnabled());
    // The log says why, where it used to stay empty.
    EXPECT_EQ(logLines(), QStringList{"No interface found: the driver lists no FTDI device."});
}

TEST_F(WindowFixture, DriverFailureAtStartReachesTheLogMemo)
{
    addInterface();
    sim::failCall("FT_CreateDeviceInfoList", 1, FT_IO_ERROR);
    TForm1& f = createWindow();
    EXPECT_EQ(f.Image7->pictureKey(), f.failurePicture()->pictureKey());
    EXPECT_EQ(logLines(), QStringList{"Error: I/O error using FT_CreateDeviceInfoList"});
}

TEST_F(WindowFixture, ClosingTheWindowClosesBothOpenSlotsOnce)
{
    const int a = addInterface("KIT_TR/MV40 B", "SIM0001B");
    const int b = addInterface("VXP40_PROG_TOOL B", "SIM0002B");
    TForm1& f = createWindow();
    ASSERT_TRUE(sim::isOpen(a));
    ASSERT_TRUE(sim::isOpen(b));
    const long closesBefore = countCalls("FT_Close");
    f.close();
    EXPECT_FALSE(sim::isOpen(a));
    EXPECT_FALSE(sim::isOpen(b));
    form.reset();  // the destructor must not close them again
    EXPECT_EQ(countCalls("FT_Close") - closesBefore, 2);
}

TEST_F(WindowFixture, DestroyingTheWindowClosesOpenSlots)
{
    const int a = addInterface();
    createWindow();
    ASSERT_TRUE(sim::isOpen(a));
    form.reset();
    EXPECT_FALSE(sim::isOpen(a));
}

// Connect, reconnect, a connect whose initialisation fails, a connect after it, then closing:
// only the failed initialisation is logged, each handle is closed exactly once, the one left by
// the failed initialisation by the next connect, and the driver never sees a close of handle 0.
TEST_F(WindowFixture, ConnectsAndCloseLogNothingWhereNothingFailed)
{
    addInterface();
    const std::string path = ::testing::TempDir() + "trace_connects_and_close";
    std::remove(path.c_str());
    ASSERT_TRUE(startTrace(path));
    const std::size_t firstLine = loggedLineCount();
    TForm1& f = createWindow();  // the first connect
    ASSERT_TRUE(session.interfaceConnected);
    f.Button1Click(nullptr);  // a reconnect
    ASSERT_TRUE(session.interfaceConnected);
    sim::failCall("FT_SetChars", 1, FT_IO_ERROR);
    f.Button1Click(nullptr);
    ASSERT_FALSE(session.interfaceConnected);
    const FT_HANDLE failed = currentHandle();
    f.Button1Click(nullptr);  // must release the handle the failed initialisation left
    ASSERT_TRUE(session.interfaceConnected);
    f.close();
    form.reset();
    stopTrace();

    EXPECT_EQ(loggedLines(firstLine, loggedLineCount()),
              std::vector<std::string>{"Error: I/O error using MV40_SPI_Initial"});
    EXPECT_EQ(sim::openHandleCount(), 0u);
    std::ifstream in(path);
    std::vector<std::string> opened, closed;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex(" FT_OpenEx h=([0-9]+) st=0")))
            opened.push_back(m[1]);
        else if (std::regex_search(line, m, std::regex(" FT_Close h=([0-9]+) st=([0-9]+)")))
            closed.push_back(m[1].str() + (m[2] == "0" ? "" : " st=" + m[2].str()));
    }
    std::remove(path.c_str());
    EXPECT_EQ(opened.size(), 4u);
    EXPECT_EQ(closed, opened);  // each once, in the order opened, none of handle 0, none failed
    EXPECT_NE(std::find(closed.begin(), closed.end(),
                        std::to_string(reinterpret_cast<std::uintptr_t>(failed))),
              closed.end());
}

// The start language: the system's two-letter code, the designed "it" when it cannot tell.
struct StartLanguageCase {
    const char* name;
    const char* language;
    const char* caption;
    const char* positionCaption;
    const char* code;
};

void PrintTo(const StartLanguageCase& c, std::ostream* os) { *os << c.name; }

class StartLanguage : public WindowFixture, public ::testing::WithParamInterface<StartLanguageCase> {};

TEST_P(StartLanguage, CaptionAndTexts)
{
    const StartLanguageCase& c = GetParam();
    addInterface();
    TForm1& f = createWindow(options(true, false, QString::fromUtf8(c.language)));
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8(c.caption));
    EXPECT_EQ(f.Label2->text(), QString::fromUtf8(c.positionCaption));
    EXPECT_EQ(f.Lang1->language(), QString::fromUtf8(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Systems, StartLanguage,
    ::testing::Values(
        StartLanguageCase{"Italian", "it", "Programmazione encoder", "Registro interno pos.:", "it"},
        StartLanguageCase{"English", "en", "Encoder set up", "Internal pos. register:", "en"},
        StartLanguageCase{"German", "de", "Form1_str", "Current position:", "de"},
        StartLanguageCase{"CannotTell", "", "Programmazione encoder", "Registro interno pos.:",
                          "it"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemLanguageCode, TwoLetterLowerCaseOrNothing)
{
    const std::pair<QStringList, QString> cases[] = {
        {{"it-IT", "it"}, "it"}, {{"en-US"}, "en"},  {{"EN_gb"}, "en"}, {{"de-DE"}, "de"},
        {{"C"}, ""},             {{"POSIX"}, ""},    {{}, ""},          {{"C.UTF-8"}, ""}};
    for (const auto& [languages, code] : cases)
        EXPECT_EQ(TLang::systemLanguageCode(languages), code) << languages.join(',').toStdString();
}

TEST_F(WindowFixture, SimulationMarkOnTheCaptionSurvivesLanguageSwitches)
{
    addInterface();
    WindowOptions o = options(true, false, "en");
    o.simulated = true;
    TForm1& f = createWindow(o);
    EXPECT_EQ(f.windowTitle(), "Encoder set up [simulation]");
    f.Image15Click(f.Image15);
    EXPECT_EQ(f.windowTitle(), "Programmazione encoder [simulazione]");
    f.Image1Click(f.Image1);
    EXPECT_EQ(f.windowTitle(), "Encoder set up [simulation]");
}

}  // namespace
