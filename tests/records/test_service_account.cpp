// A station's service as systemd runs it: a system account with no home (HOME=/nonexistent).
// With StateDirectory= (STATE_DIRECTORY) the store and spool live there; without it the run
// stops before anything reaches the encoder, since its record would have nowhere to go.
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

using namespace profile_test;

namespace {

bool run(const QStringList& command, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    const bool done = p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A throwaway system account, removed again when the test ends.
class SystemUser {
public:
    SystemUser() : name_(QStringLiteral("encst%1").arg(getpid()))
    {
        created_ = run({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                        "/usr/sbin/nologin", name_},
                       &error_);
    }
    ~SystemUser()
    {
        if (created_)
            run({"userdel", name_});
    }
    bool created() const { return created_; }
    QString error() const { return error_; }
    QString name() const { return name_; }
    bool give(const QString& path) const
    {
        const passwd* pw = getpwnam(name_.toLocal8Bit().constData());
        return pw && chown(path.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) == 0;
    }

private:
    QString name_;
    QString error_;
    bool created_ = false;
};

struct Outcome {
    int rc = -1;
    QString err;
};

}  // namespace

TEST(ServiceAccount, NoHomeRecordsIntoTheStateDirectoryOrProgramsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "creating a throwaway system account needs root";
    SystemUser user;
    ASSERT_TRUE(user.created()) << user.error().toStdString();

    // Everything the account reads or writes, outside any home.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile(dir.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString binary = dir.filePath("encoder-setup");
    ASSERT_TRUE(QFile::copy(ENCODER_SETUP_BINARY, binary));
    // The command line's program it loads and the window program it becomes for everything but
    // the record commands, beside it.
    for (const char* part : {"encoder-setup-commands.so", "encoder-setup-window"})
        ASSERT_TRUE(QFile::copy(QFileInfo(ENCODER_SETUP_BINARY).dir().filePath(part), dir.filePath(part)));
    const QString profile = dir.filePath("series.json");
    ASSERT_EQ(writeProfileFile(profile, make(1, EncoderFamily::PwmRotary, 2048, false, true, 2), ProfileLanguage::English), "");
    QFile(profile).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const QString state = dir.filePath("state"), scratch = dir.filePath("scratch");
    ASSERT_TRUE(QDir().mkpath(state) && QDir().mkpath(scratch));
    ASSERT_TRUE(user.give(state) && user.give(scratch));

    auto asUser = [&](const QStringList& environment, const QStringList& arguments) {
        QProcess p;
        p.start("runuser", QStringList{"-u", user.name(), "--", "env", "-i", "HOME=/nonexistent", "PATH=/usr/bin:/bin",
                                       "LANG=C"} +
                               environment + QStringList{binary} + arguments);
        p.waitForFinished(60000);
        Outcome r;
        r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    };

    // As systemd starts the unit with StateDirectory=: the store is there.
    const Outcome service = asUser({"STATE_DIRECTORY=" + state}, {"--simulate", "--apply", profile, "--serial", "SVC-1"});
    ASSERT_EQ(service.rc, 0) << service.err.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "state");
        db.setDatabaseName(state + "/records.sqlite");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT encoder_serial FROM records") && q.next());
        EXPECT_EQ(q.value(0).toString(), "SVC-1");
        db.close();
    }
    QSqlDatabase::removeDatabase("state");

    // The same account without it: no home for the store or the spool, so nothing is programmed.
    const QString trace = scratch + "/trace";
    const Outcome homeless = asUser({}, {"--simulate", "--apply", profile, "--serial", "SVC-2", "--trace", trace});
    EXPECT_EQ(homeless.rc, 6) << homeless.err.toStdString();
    EXPECT_TRUE(homeless.err.contains("nothing programmed")) << homeless.err.toStdString();
    QFile t(trace);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll().count("FT_Write"), 0);
}
