// Writes the manual page encoder-setup.1 from the command line's option table.
// Usage: encoder-manpage OUTPUT DATE
#include "app/command_line.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT DATE\n", argv[0]);
        return 2;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    out.write(manPage(QString::fromLocal8Bit(argv[2])).toUtf8());
    return out.error() == QFileDevice::NoError ? 0 : 1;
}
