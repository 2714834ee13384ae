// The series report on disk: a line that cannot be written leaves the file as it was, so the
// next encoder's line lands in a sound report; a file created empty beforehand gets its header.
// A full disk is a file size limit of this process, lowered for the one call.
#include "profiles/profile_apply.h"
#include "profiles/profile_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>

namespace {

// Lowers this process's file size limit while it lives; a write beyond it fails (no signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit saved_{};
    void (*signal_)(int) = nullptr;
};

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ApplyOutcome verifiedPwmRotary()
{
    ApplyOutcome o;
    o.after.profile.family = EncoderFamily::PwmRotary;
    o.after.profile.resolution = 1024;
    o.after.profile.maxSpeed = QStringLiteral("12000rpm (204KHz)");
    return o;
}

TEST(ReportFile, AFailedLineLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath("fresh.csv");
    const QString used = dir.filePath("used.csv");
    const QByteArray old = reportHeader().toUtf8() + "\n" + QByteArray(400, 'x') + "\n";
    {
        QFile f(used);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    {
        // No room at all for the new file; room for part of a line in the used one.
        const FileSizeLimit none(0);
        EXPECT_FALSE(appendReportLine(fresh, verifiedPwmRotary(), ProfileLanguage::English).isEmpty());
    }
    {
        const FileSizeLimit limit(512);
        const QString error = appendReportLine(used, verifiedPwmRotary(), ProfileLanguage::English);
        EXPECT_TRUE(error.startsWith("Cannot write the report " + used)) << error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(fresh)) << "an empty report was left behind";
    EXPECT_EQ(contents(used), old) << "a partial line was left in the report";
}

TEST(ReportFile, HeaderWhenTheFileIsNewOrEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath("empty.csv");
    QFile(empty).open(QIODevice::WriteOnly);  // created beforehand, as a script's mktemp does
    for (const QString& path : {empty, dir.filePath("new.csv")}) {
        ASSERT_TRUE(appendReportLine(path, verifiedPwmRotary(), ProfileLanguage::English).isEmpty());
        ASSERT_TRUE(appendReportLine(path, verifiedPwmRotary(), ProfileLanguage::English).isEmpty());
        // CR LF line ends, as spreadsheets expect.
        const QStringList lines = QString::fromUtf8(contents(path)).split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 4) << path.toStdString();  // header, two lines, the end
        EXPECT_EQ(lines[0], reportHeader());
        EXPECT_TRUE(lines[1].contains(",PwmRotary,1024,")) << lines[1].toStdString();
        EXPECT_EQ(lines[3], "");
    }
}

TEST(ReportFile, CellsThatASpreadsheetWouldRunAreWrittenAsText)
{
    ReportPlace place;
    place.serial = QStringLiteral("=HYPERLINK(\"http://x\")");
    place.station = QStringLiteral("@st");
    place.interfaceDescription = QStringLiteral("-x");
    place.interfaceSerial = QStringLiteral("+1");
    const QString line = reportLine(QStringLiteral("2026-12-13 08:00:00"), verifiedPwmRotary(), place);
    EXPECT_TRUE(line.contains(QStringLiteral(",equal,\"'=HYPERLINK(\"\"http://x\"\")\",'@st,'-x,'+1,"))) << line.toStdString();
}

}  // namespace
