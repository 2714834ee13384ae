// encoder-setup answers the command line and the record commands itself (through the program it
// loads, encoder-setup-commands.so) and becomes the window program for everything else: the same
// process (its exit code, its output) whichever it is, and the record commands keep working where
// the window program is missing.
#include "program_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

ProgramRun start(const QString& program, const QStringList& arguments, const QString& home,
                 const QString& libraryPath = QString(), const QString& language = QStringLiteral("C"))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!libraryPath.isEmpty())
        env.insert("LD_LIBRARY_PATH", libraryPath);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_STATE_HOME", home + "/state");
    env.remove("LANGUAGE");
    env.insert("LANG", language);
    env.insert("LC_ALL", language);
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(Launcher, RecordCommandsNeedNoWindowProgramAndEverythingElseSaysWhereItIsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir built = QFileInfo(ENCODER_SETUP_BINARY).dir();
    const QString alone = dir.filePath("encoder-setup");
    ASSERT_TRUE(QFile::copy(ENCODER_SETUP_BINARY, alone));
    ASSERT_TRUE(QFile::copy(built.filePath("encoder-setup-commands.so"), dir.filePath("encoder-setup-commands.so")));

    // Through the window program, as built: a verified read, its exit code and output.
    const ProgramRun read = start(ENCODER_SETUP_BINARY, {"--simulate", "--read", "--serial", "SN-1"}, dir.path());
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.contains("\"family\"")) << read.out.toStdString();
    // The exit code of the window program is the command's: a bad profile is a usage error.
    const ProgramRun refused = start(ENCODER_SETUP_BINARY, {"--simulate", "--apply", dir.filePath("none.json")}, dir.path());
    EXPECT_EQ(refused.exitCode, 2) << refused.err.toStdString();

    // Alone: the command line and the records are answered; the rest names what is missing.
    const ProgramRun version = start(alone, {"--version"}, dir.path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("encoder-setup ")) << version.out.toStdString();
    const ProgramRun history = start(alone, {"--history", "SN-1", "--format", "csv"}, dir.path());
    EXPECT_EQ(history.exitCode, 0) << history.err.toStdString();
    EXPECT_EQ(history.out.count('\n'), 2) << history.out.toStdString();  // the head and the read above
    const ProgramRun window = start(alone, {"--simulate", "--read"}, dir.path());
    EXPECT_EQ(window.exitCode, 8);
    EXPECT_TRUE(window.out.isEmpty());
    EXPECT_EQ(window.err, "encoder-setup: cannot start encoder-setup-window beside this program: No such file or directory\n");

    // Installed: the command line's program and the window program under ../lib/encoder-setup/.
    ASSERT_TRUE(QDir(dir.path()).mkpath("usr/bin") && QDir(dir.path()).mkpath("usr/lib/encoder-setup"));
    ASSERT_TRUE(QFile::copy(ENCODER_SETUP_BINARY, dir.filePath("usr/bin/encoder-setup")));
    const ProgramRun noCommands = start(dir.filePath("usr/bin/encoder-setup"), {"--version"}, dir.path());
    EXPECT_EQ(noCommands.exitCode, 8);
    EXPECT_TRUE(noCommands.out.isEmpty());
    EXPECT_TRUE(noCommands.err.startsWith("encoder-setup: cannot load the command line's program: ")) << noCommands.err.toStdString();
    const ProgramRun italian = start(dir.filePath("usr/bin/encoder-setup"), {"--version"}, dir.path(), {}, "it_IT.UTF-8");
    EXPECT_EQ(italian.exitCode, 8);
    EXPECT_TRUE(italian.err.startsWith("encoder-setup: impossibile caricare il programma della riga di comando: "))
        << italian.err.toStdString();
    for (const char* part : {"encoder-setup-commands.so", "encoder-setup-window"})
        ASSERT_TRUE(QFile::copy(built.filePath(part), dir.filePath(QStringLiteral("usr/lib/encoder-setup/") + part)));
    const ProgramRun installed = start(dir.filePath("usr/bin/encoder-setup"), {"--simulate", "--read"}, dir.path());
    EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
}

// libpq is loaded when a read of a line's server first needs it, never at start: with a libpq
// that cannot be loaded, both programs start and work on the station's own file, and a read of a
// server fails with what is missing.
TEST(Launcher, LibpqIsLoadedOnlyForAReadOfALineServer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("lib");
    QFile broken(dir.filePath("lib/libpq.so.5"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && broken.write("not a library") > 0);
    broken.close();
    const QString lib = dir.filePath("lib");

    const ProgramRun read = start(ENCODER_SETUP_BINARY, {"--simulate", "--read", "--serial", "SN-1"}, dir.path(), lib);
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    const ProgramRun local = start(ENCODER_SETUP_BINARY, {"--history", "SN-1", "--format", "csv"}, dir.path(), lib);
    EXPECT_EQ(local.exitCode, 0) << local.err.toStdString();
    EXPECT_EQ(local.out.count('\n'), 2) << local.out.toStdString();

    const ProgramRun server = start(ENCODER_SETUP_BINARY,
                                    {"--history", "--records", "postgresql://station@/line?host=" + dir.filePath("none")},
                                    dir.path(), lib);
    EXPECT_EQ(server.exitCode, 6);
    EXPECT_TRUE(server.out.isEmpty());
    EXPECT_TRUE(server.err.contains("cannot open the record store postgresql://station@/line?host=")) << server.err.toStdString();
    EXPECT_TRUE(server.err.contains("libpq.so.5 (Debian package libpq5)")) << server.err.toStdString();
}
