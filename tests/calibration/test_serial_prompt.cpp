// The serial number prompt as the operator meets it at the end of each run: the last entry
// kept and selected, no old refusal, and a serial recorded before asked about first.
#include "config_page_fixture.h"

#include "calibration/recorded_serials.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QRegularExpression>

#include <string>

namespace {

const std::array<std::uint16_t, 7> kValues = {30000, 12, 65530, 200, 100, 5, 250};

class SerialPrompt : public ConfigPage {
protected:
    TForm1& pageWithFile(const QString& language = "en")
    {
        TForm1& f = openPage(language);
        writeFile("");
        holdCalibration(kValues);
        return f;
    }
    // Starts a run and ticks until the prompt opens.
    void runToPrompt()
    {
        form->Button13Click(form->Button13);
        ASSERT_EQ(ticksUntilPrompt(40), 35);
    }
    // Types `serial`, confirms it and lets the next tick record it.
    void record(const QString& serial)
    {
        runToPrompt();
        form->Edit5->setText(serial);
        form->Button17Click(form->Button17);
        tick2();
    }
    QMessageBox* question() const
    {
        auto* box = form->findChild<QMessageBox*>("serialRecordedBox");
        return box && box->isVisible() ? box : nullptr;
    }
    int records() const { return int(fileBytes().count('\n')); }
    // The time stamp of the last record, as the question shows it.
    QString lastRecordTime() const
    {
        const QRegularExpressionMatch m =
            QRegularExpression(R"( (\d+):(\d+):(\d+);[^\n]*$)").match(QString::fromLatin1(fileBytes()));
        if (!m.hasMatch())
            return {};
        return QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
            .toString("HH:mm:ss");
    }
};

TEST_F(SerialPrompt, OpensWithTheLastEntrySelectedAndNoOldRefusal)
{
    TForm1& f = pageWithFile();
    runToPrompt();
    f.Edit5->setText("12;34");
    f.Button17Click(f.Button17);
    ASSERT_TRUE(f.Label40->isVisibleTo(&f));
    f.Button13Click(f.Button13);  // the run is stopped with the refusal still shown

    runToPrompt();
    EXPECT_FALSE(f.Label40->isVisibleTo(&f));
    EXPECT_EQ(f.Edit5->text(), "12;34");
    EXPECT_EQ(f.Edit5->selectedText(), "12;34");
    EXPECT_EQ(f.focusWidget(), f.Edit5);
}

struct AgainCase {
    const char* id;
    const char* language;
    QMessageBox::StandardButton answer;
    const char* question;  // %1: the time of the first record
    int records;           // in the file at the end
};

void PrintTo(const AgainCase& c, std::ostream* os) { *os << c.id; }

class SerialAgain : public SerialPrompt, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(SerialAgain, IsAskedAboutAndRecordedOnlyOnYes)
{
    const AgainCase& c = GetParam();
    TForm1& f = pageWithFile(c.language);
    record("12345678");
    ASSERT_EQ(records(), 1);
    const QString firstTime = lastRecordTime();

    runToPrompt();
    EXPECT_EQ(f.Edit5->selectedText(), "12345678");
    f.Button17Click(f.Button17);
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8(c.question).arg(firstTime));
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    // Nothing is confirmed while the question is open; the monitor goes on behind it.
    EXPECT_FALSE(session.serialConfirmed);
    EXPECT_TRUE(f.Panel7->isVisibleTo(&f));
    tick2();
    EXPECT_EQ(records(), 1);

    box->button(c.answer)->click();
    EXPECT_EQ(question(), nullptr);
    const bool yes = c.answer == QMessageBox::Yes;
    EXPECT_EQ(session.serialConfirmed, yes);
    EXPECT_EQ(f.Panel7->isVisibleTo(&f), !yes);
    tick2();
    EXPECT_EQ(records(), c.records);
    EXPECT_EQ(f.Timer2->isActive(), !yes);
    if (!yes) {  // back at the prompt, ready for the right serial
        EXPECT_EQ(f.focusWidget(), f.Edit5);
        EXPECT_EQ(f.Edit5->selectedText(), "12345678");
        f.Edit5->setText("12345679");
        f.Button17Click(f.Button17);
        EXPECT_EQ(question(), nullptr);
        tick2();
        EXPECT_EQ(records(), 2);
        EXPECT_TRUE(fileBytes().endsWith(";112345679;30000;12;65530;200;100;5;250;"));
    } else {
        EXPECT_TRUE(fileBytes().endsWith(";112345678;30000;12;65530;200;100;5;250;"));
    }
}

const AgainCase kAgainCases[] = {
    {"NoInEnglish", "en", QMessageBox::No,
     "Serial 112345678 was already recorded at %1. Record it again?", 1},
    {"YesInEnglish", "en", QMessageBox::Yes,
     "Serial 112345678 was already recorded at %1. Record it again?", 2},
    {"NoInItalian", "it", QMessageBox::No,
     "Il numero di serie 112345678 è già stato registrato alle %1. Registrarlo di nuovo?", 1},
};

INSTANTIATE_TEST_SUITE_P(Answers, SerialAgain, ::testing::ValuesIn(kAgainCases),
                         [](const auto& info) { return std::string(info.param.id); });

// A serial counts as recorded only once its record reached the file; the same serial typed as
// nine characters is the same recorded serial.
TEST_F(SerialPrompt, OnlyARecordThatReachedTheFileCounts)
{
    TForm1& f = openPage();
    holdCalibration(kValues);
    record("12345678");  // the file does not exist: not recorded
    EXPECT_FALSE(serialRecordedAt("112345678").has_value());

    writeFile("");
    runToPrompt();
    f.Button17Click(f.Button17);
    EXPECT_EQ(question(), nullptr);
    tick2();
    ASSERT_EQ(records(), 1);

    runToPrompt();
    f.Edit5->setText("112345678");
    f.Button17Click(f.Button17);
    EXPECT_NE(question(), nullptr);
}

}  // namespace
