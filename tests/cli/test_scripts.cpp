// The README's two commands on a machine that lacks every package, as a user without root sees
// it: each prints the one apt-get line it needs and stops before building. ./run.sh asks only for
// what the tool needs to be built and run; ./test.sh adds what the tests use.
#include "cli/program_run.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace {

void writeScript(const QString& path, const char* text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// The packages a script asks for, or nothing when it did not stop to ask.
QSet<QString> askedFor(const QString& script, const QString& bin)
{
    const QString out = bin + QStringLiteral("/out");
    const QString command = QStringLiteral("PATH='%1':\"$PATH\" '%2/%3' >'%4' 2>&1")
                                .arg(bin, QStringLiteral(ENCODER_SOURCE_DIR), script, out);
    const int status = std::system(command.toLocal8Bit().constData());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << script.toStdString() << ": " << status;
    const QString text = QString::fromUtf8(fileContents(out));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("sudo apt-get install -y ([^\\n]*)\\n")).match(text);
    EXPECT_TRUE(m.hasMatch()) << text.toStdString();
    const QStringList names = m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(names.begin(), names.end());
}

TEST(Scripts, RunAsksOnlyForWhatTheToolNeedsAndTestAddsTheTestsPackages)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // Nothing installed, no root; an apt-get that would run anyway fails loudly.
    writeScript(bin.filePath("dpkg-query"), "#!/bin/sh\nexit 1\n");
    writeScript(bin.filePath("id"), "#!/bin/sh\necho 1000\n");
    writeScript(bin.filePath("apt-get"), "#!/bin/sh\necho 'apt-get ran'\nexit 99\n");
    writeScript(bin.filePath("cmake"), "#!/bin/sh\necho 'cmake ran'\nexit 99\n");

    const QSet<QString> run = askedFor(QStringLiteral("run.sh"), bin.path());
    const QSet<QString> test = askedFor(QStringLiteral("test.sh"), bin.path());
    for (const char* needed : {"cmake", "g++", "qt6-base-dev", "qt6-svg-dev", "libftdi1-dev", "libusb-1.0-0-dev",
                               "fonts-dejavu-core", "qt6-translations-l10n", "libqt6sql6-sqlite", "libqt6sql6-psql"}) {
        EXPECT_TRUE(run.contains(QLatin1String(needed))) << needed;
        EXPECT_TRUE(test.contains(QLatin1String(needed))) << needed;
    }
    for (const char* testsOnly : {"postgresql-15", "libgtest-dev", "libgmock-dev", "umockdev", "libumockdev-dev",
                                  "libbenchmark-dev", "lintian", "appstream", "desktop-file-utils"}) {
        EXPECT_FALSE(run.contains(QLatin1String(testsOnly))) << testsOnly;
        EXPECT_TRUE(test.contains(QLatin1String(testsOnly))) << testsOnly;
    }
}

}  // namespace
