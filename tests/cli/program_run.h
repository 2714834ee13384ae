// Runs the real program through the shell, as a script would, and keeps what it printed.
#pragma once

#include <QFile>
#include <QString>

#include <cstdlib>

#include <sys/wait.h>

struct ProgramRun {
    int exitCode;
    QString out;
    QString err;
};

inline QByteArray fileContents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `environment` goes to env(1) before the program; standard output and error land in `folder`.
// `after` adds redirections (a later one of the same stream wins), `before` a pipeline's first
// commands or a change of folder.
//
// The simulated encoders of --simulate remember what they saved across runs (in XDG_STATE_HOME):
// each run gets a fresh XDG_STATE_HOME of its own in `folder`, so no run sees another's and none
// touches the real home. A test that wants runs to share it sets XDG_STATE_HOME in `environment`.
inline ProgramRun runProgram(const QString& folder, const QString& environment, const QString& arguments,
                             const QString& after = {}, const QString& before = {})
{
    static int runs = 0;
    const QString out = folder + QStringLiteral("/out"), err = folder + QStringLiteral("/err");
    ++runs;
    const QString ownState = environment.contains(QLatin1String("XDG_STATE_HOME"))
                                 ? QString()
                                 : QStringLiteral("XDG_STATE_HOME='%1/run-state-%2'").arg(folder).arg(runs);
    const QString command = QStringLiteral("%1 env %2 %3 '%4' %5 >'%6' 2>'%7' %8")
                                .arg(before, environment, ownState, QStringLiteral(ENCODER_SETUP_BINARY), arguments,
                                     out, err, after);
    const int status = std::system(command.toLocal8Bit().constData());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(fileContents(out)),
            QString::fromUtf8(fileContents(err))};
}
