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
inline ProgramRun runProgram(const QString& folder, const QString& environment, const QString& arguments,
                             const QString& after = {}, const QString& before = {})
{
    const QString out = folder + QStringLiteral("/out"), err = folder + QStringLiteral("/err");
    const QString command = QStringLiteral("%1 env %2 '%3' %4 >'%5' 2>'%6' %7")
                                .arg(before, environment, QStringLiteral(ENCODER_SETUP_BINARY), arguments, out,
                                     err, after);
    const int status = std::system(command.toLocal8Bit().constData());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(fileContents(out)),
            QString::fromUtf8(fileContents(err))};
}
