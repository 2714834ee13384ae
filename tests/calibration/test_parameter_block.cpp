// The parameter-block record, bytes as they reach the disk; appending without creating; what
// the technician sees when a record cannot be stored; and the serial number rules.
#include "config_page_fixture.h"

#include "calibration/serial_entry.h"

#include <QDir>
#include <QMessageBox>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Seven values that promptOpen has the run hold; every record built from them ends with these
// numbers in this order, as ";30000;12;65530;200;100;5;250;".
const std::array<std::uint16_t, 7> kValues = {30000, 12, 65530, 200, 100, 5, 250};

TEST(ParameterBlockRecord, LayoutIsByteExact)
{
    // Single-digit month, day, hour, minute and second show that fields are written without
    // leading zeros: 09:05:02 on 2024-03-07 becomes "2024/3/7 9:5:2". The record starts with CRLF,
    // and every field, the last included, ends with ';'.
    const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 2));
    EXPECT_EQ(parameterBlockRecord(t, "112345678", kValues),
              QByteArray("\r\n2024/3/7 9:5:2;112345678;30000;12;65530;200;100;5;250;"));
    const QDateTime late(QDate(2025, 12, 31), QTime(23, 59, 0));
    // An empty entry's serial "0" and zero values still take one ';' each; 65535, the largest
    // uint16_t, is written in full.
    EXPECT_EQ(parameterBlockRecord(late, "0", {0, 0, 0, 0, 0, 0, 65535}),
              QByteArray("\r\n2025/12/31 23:59:0;0;0;0;0;0;0;0;65535;"));
}

TEST(ParameterBlockRecord, SerialIsLatin1WithQuestionMarksForTheRest)
{
    // é fits Latin-1 and becomes the single byte 0xE9. € does not fit and becomes '?'. The emoji
    // is two UTF-16 units in a QString but yields one '?', so the conversion goes by character.
    EXPECT_EQ(latin1OrQuestionMark(QString::fromUtf8("Nr é 1")), QByteArray("Nr \xE9 1"));
    EXPECT_EQ(latin1OrQuestionMark(QString::fromUtf8("€5")), QByteArray("?5"));
    EXPECT_EQ(latin1OrQuestionMark(QString::fromUtf8("a\U0001F600b")), QByteArray("a?b"));
}

TEST(SerialRules, EntryBecomesTheRecordedSerial)
{
    const struct {
        const char* entry;
        const char* serial;
    } cases[] = {
        {"", "0"},
        {"12345678", "112345678"},
        {"1234567", "1234567"},
        {"123456789", "123456789"},
        {"AB 45678", "1AB 45678"},
        {"àèìòùé12", "1àèìòùé12"},  // eight characters, not eight bytes
        {" ", " "},
    };
    // Only an entry of exactly eight characters gets a leading "1"; seven or nine stay as typed.
    // Length counts characters: "àèìòùé12" is eight characters but fourteen UTF-8 bytes. An empty
    // entry becomes "0"; a lone space is kept.
    for (const auto& c : cases)
        EXPECT_EQ(serialNumberFromEntry(QString::fromUtf8(c.entry)), QString::fromUtf8(c.serial))
            << c.entry;
}

TEST(SerialRules, OnlyWhatWouldBreakTheRecordIsRefused)
{
    // Refused are the field separator ';', the line breaks CR and LF, and other control characters
    // such as tab, DEL and a C1 control.
    for (const char* bad : {"12;34", ";", "12\n34", "12\r34", "a\tb", "\x7F", "x\xC2\x85"})
        EXPECT_TRUE(serialBreaksRecord(QString::fromUtf8(bad))) << bad;
    // Spaces, dashes, slashes and characters outside Latin-1 pass; € is later written as '?'
    // rather than refused.
    for (const char* good : {"", "12345678", "SN 12-34/5", "ÄÖÜ", "€"})
        EXPECT_FALSE(serialBreaksRecord(QString::fromUtf8(good))) << good;
}

class ParameterBlockFile : public ConfigPage {
protected:
    // A run that ended and waits for the serial number.
    TForm1& promptOpen(const QString& language = "en")
    {
        TForm1& f = openPage(language);
        holdCalibration(kValues);
        // If the serial prompt does not open on exactly the 35th of at most 40 ticks, the
        // expectation fails, but the form is still returned.
        f.Button13Click(f.Button13);
        EXPECT_EQ(ticksUntilPrompt(40), 35);
        return f;
    }
    // The box is looked up by object name, so this is null whenever no record failed to be stored.
    QMessageBox* warningBox() const { return form->findChild<QMessageBox*>("recordNotSavedBox"); }
};

TEST_F(ParameterBlockFile, AppendsOneRecordAfterTheEarlierBytes)
{
    // The earlier bytes end without a newline; only the record's own leading CRLF separates it.
    // That gives exactly two '\n' in the file.
    const QByteArray earlier("2024/1/1 8:0:0;100000001;1;2;3;4;5;6;7;\r\nno newline at end");
    writeFile(earlier);
    TForm1& f = promptOpen();
    // "Nr é" has four characters, so no "1" is prefixed.
    f.Edit5->setText(QString::fromUtf8("Nr é"));
    f.Button17Click(f.Button17);
    // The record is written on this tick, not by the button click.
    tick2();
    const QByteArray bytes = fileBytes();
    ASSERT_TRUE(bytes.startsWith(earlier + "\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith(";Nr \xE9;30000;12;65530;200;100;5;250;")) << bytes.toStdString();
    EXPECT_EQ(bytes.count('\n'), 2);
    EXPECT_EQ(warningBox(), nullptr);
    EXPECT_EQ(f.Memo3->lines().last(), "Taratura conclusa correttamente");
}

TEST_F(ParameterBlockFile, DefaultFileLiesInTheWorkingDirectory)
{
    const QString before = QDir::currentPath();
    // A relative path resolves against the working directory, which is restored at the end.
    QDir::setCurrent(dir.path());
    setParameterBlockPath(QStringLiteral("MV40_PAR_Block_NOW.txt"));
    writeFile("");
    EXPECT_EQ(appendToExistingFile(parameterBlockPath(), "\r\nx;"), AppendFailure::None);
    EXPECT_EQ(fileBytes(), "\r\nx;");
    QDir::setCurrent(before);
}

// A record that cannot be stored is shown with the file's full path, in the log and in a
// warning box, and the file is neither created nor changed.
TEST_F(ParameterBlockFile, RecordThatCannotBeStoredIsShownNotLost)
{
    // A directory exists but cannot be opened as a file, giving NotOpened rather than Missing.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("directory")));
    const struct {
        QString path;
        AppendFailure failure;
    } cases[] = {
        {dir.filePath("missing"), AppendFailure::Missing},
        {dir.filePath("directory"), AppendFailure::NotOpened},
        {QStringLiteral("/dev/full"), AppendFailure::NotWritten},  // every write fails
    };
    for (const auto& c : cases)
        EXPECT_EQ(appendToExistingFile(c.path, "\r\nx;"), c.failure) << c.path.toStdString();
    // A failed append never creates the file.
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));

    // Through the window: the missing file.
    TForm1& f = promptOpen();
    f.Edit5->setText("12345678");
    f.Button17Click(f.Button17);
    tick2();
    EXPECT_FALSE(QFile::exists(blockFile));
    const QStringList lines = f.Memo3->lines();
    ASSERT_GE(lines.size(), 2);
    // The last line holds the record itself, so the message is the one before it.
    const QString message = lines[lines.size() - 2];
    EXPECT_TRUE(message.contains(QFileInfo(blockFile).absoluteFilePath())) << message.toStdString();
    EXPECT_TRUE(message.contains("NOT saved")) << message.toStdString();
    EXPECT_TRUE(lines.last().endsWith(";112345678;30000;12;65530;200;100;5;250;"))
        << lines.last().toStdString();
    QMessageBox* box = warningBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(message));
    EXPECT_TRUE(box->text().contains(lines.last()));
    EXPECT_FALSE(f.Timer2->isActive());
}

// Files may grow by only `room` more bytes while it lives: a disk that fills up part-way
// through a write. Writing past the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    FileSizeLimit(const QString& file, qint64 room)
    {
        // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with EFBIG instead of ending the
        // test process.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limited = before_;
        // With the 39-byte file below and room 10, the limit is 49 bytes. The 33-byte record would
        // need 72, so at most 10 of its bytes can land.
        limited.rlim_cur = rlim_t(QFileInfo(file).size() + room);
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }

private:
    rlimit before_{};
};

TEST_F(ParameterBlockFile, WriteThatFailsPartWayLeavesNoPartialRecord)
{
    const QByteArray earlier("2024/1/1 8:0:0;100000001;1;2;3;4;5;6;7;");
    writeFile(earlier);
    // The limit lives only inside the lambda, so it is lifted before fileBytes reads the file.
    EXPECT_EQ([&] {
        const FileSizeLimit limit(blockFile, 10);
        return appendToExistingFile(blockFile, "\r\n2025/1/1 9:0:0;1;2;3;4;5;6;7;8;");
    }(), AppendFailure::NotWritten);
    // The file must be back to its 39 bytes, so any partly written bytes have been removed.
    EXPECT_EQ(fileBytes(), earlier);

    // Through the window: the file is as before, and the record is shown as not saved.
    TForm1& f = promptOpen();
    f.Edit5->setText("12345678");
    f.Button17Click(f.Button17);
    {
        // The limit is in force only for the tick that writes.
        const FileSizeLimit limit(blockFile, 10);
        tick2();
    }
    EXPECT_EQ(fileBytes(), earlier);
    const QStringList lines = f.Memo3->lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].contains("NOT saved")) << lines[lines.size() - 2].toStdString();
    EXPECT_TRUE(lines.last().endsWith(";112345678;30000;12;65530;200;100;5;250;"));
    ASSERT_NE(warningBox(), nullptr);
    EXPECT_TRUE(warningBox()->isVisible());

    // The next record starts where the file ended before.
    f.Button13Click(f.Button13);
    ASSERT_EQ(ticksUntilPrompt(40), 35);
    // Edit5 still holds "12345678" from the failed attempt.
    f.Button17Click(f.Button17);
    tick2();
    EXPECT_TRUE(fileBytes().startsWith(earlier + "\r\n"));
    // A single '\n' means the new CRLF follows the earlier bytes directly, with no leftover from
    // the failed write.
    EXPECT_EQ(fileBytes().count('\n'), 1);
}

TEST_F(ParameterBlockFile, ReadOnlyFileIsLeftUnchanged)
{
    writeFile("kept");
    ASSERT_TRUE(QFile::setPermissions(blockFile, QFile::ReadOwner | QFile::ReadGroup));
    // Rights that write to read-only files anyway would make the check meaningless, so the test is
    // skipped.
    if (::access(blockFile.toLocal8Bit().constData(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that write to read-only files";
    TForm1& f = promptOpen("it");
    f.Button17Click(f.Button17);
    tick2();
    EXPECT_EQ(fileBytes(), "kept");
    EXPECT_TRUE(f.Memo3->lines().at(f.Memo3->lines().size() - 2).contains("NON salvato"));
    EXPECT_NE(warningBox(), nullptr);
}

TEST_F(ParameterBlockFile, SerialThatWouldBreakTheFileKeepsThePromptOpen)
{
    writeFile("");
    TForm1& f = promptOpen("it");
    // The ';' would split the record, so the prompt stays open, explains itself in Label40, and
    // leaves the serial unconfirmed. The tick after writes nothing.
    f.Edit5->setText("12;345678");
    f.Button17Click(f.Button17);
    EXPECT_TRUE(f.Panel7->isVisibleTo(&f));
    EXPECT_TRUE(f.Label40->isVisibleTo(&f));
    EXPECT_TRUE(f.Label40->text().contains("numero di serie")) << f.Label40->text().toStdString();
    EXPECT_FALSE(session.serialConfirmed);
    tick2();
    EXPECT_EQ(fileBytes(), "");

    f.Edit5->setText("12345678");
    f.Button17Click(f.Button17);
    EXPECT_FALSE(f.Panel7->isVisibleTo(&f));
    tick2();
    EXPECT_TRUE(fileBytes().endsWith(";112345678;30000;12;65530;200;100;5;250;"));

    // The next prompt still holds the last entry, and the refusal message is gone.
    f.Button13Click(f.Button13);
    ASSERT_EQ(ticksUntilPrompt(40), 35);
    // The entry carries over to the next run, while the refusal label is hidden again.
    EXPECT_EQ(f.Edit5->text(), "12345678");
    EXPECT_FALSE(f.Label40->isVisibleTo(&f));
}

}  // namespace
