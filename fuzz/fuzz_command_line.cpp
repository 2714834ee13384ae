// Argument lists into the command-line parser. A list is either refused with a message that
// names the argument or option at fault, or read into values that are never empty, with the
// profile options only in the combinations they work in.
//
// Input: the arguments, separated by NUL bytes (at most 12).
#include "app/command_line.h"
#include "app/simulate_option.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The name part of an argument as the parser takes it: "--trace=x" -> "trace", "-h" -> "h".
QString nameOf(QString argument)
{
    argument.remove(0, argument.startsWith(QLatin1String("--")) ? 2 : argument.startsWith(QLatin1Char('-')) ? 1 : 0);
    return argument.section(QLatin1Char('='), 0, 0);
}

bool namesTheFault(const QString& error, const QStringList& arguments)
{
    for (const CommandLineOption& o : commandLineOptions())
        if (error.contains(QStringLiteral("--") + QLatin1String(o.name)))
            return true;
    for (const QString& a : arguments) {
        const QString name = nameOf(a);
        if (!name.isEmpty() && error.contains(QLatin1Char('\'') + name))
            return true;
        if (error.contains(QLatin1Char('\'') + a.section(QLatin1Char('='), 0, 0) + QLatin1Char('\'')))
            return true;
        if (error.contains(QLatin1Char('\'') + a + QLatin1Char('\'')))
            return true;
    }
    // Short options run together (-xyz) are reported one letter at a time.
    for (const QString& a : arguments)
        if (a.startsWith(QLatin1Char('-')) && !a.startsWith(QLatin1String("--")))
            for (const QChar c : a.mid(1))
                if (error.contains(QLatin1Char('\'') + c + QLatin1Char('\'')))
                    return true;
    return error.startsWith(QLatin1String("Unknown options: "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList arguments;
    for (const QByteArray& part : bytes.split('\0'))
        arguments << QString::fromLocal8Bit(part);
    if (arguments.size() > 12)
        return 0;
    const CommandLine cl = parseCommandLine(QStringList{QStringLiteral("encoder-setup")} + arguments);

    if (cl.action == CommandLine::Action::Error) {
        check(!cl.error.isEmpty());
        check(namesTheFault(cl.error, arguments));
        return 0;
    }
    check(cl.error.isEmpty());
    for (const CommandLineOption& o : commandLineOptions()) {
        const QString name = QLatin1String(o.name);
        if (!cl.isSet(name))
            continue;
        if (o.valueName)
            check(!cl.value(name).isEmpty());
        else if (name == QLatin1String("simulate"))
            // --simulate=N or --simulate=SER1,SER2 carries what it simulates; bare, it is empty.
            // --help and --version answer without looking at it.
            check(cl.value(name).isEmpty() || simulatedInterfaces(cl.value(name)).error.isEmpty() ||
                  cl.isSet(QStringLiteral("help")) || cl.isSet(QStringLiteral("version")));
        else
            check(cl.value(name).isEmpty());
    }
    if (cl.action == CommandLine::Action::Run) {
        const bool read = cl.isSet(QStringLiteral("read")), apply = cl.isSet(QStringLiteral("apply"));
        check(!(read && apply));
        check(!cl.isSet(QStringLiteral("model")) || read || apply);
        check(!cl.isSet(QStringLiteral("report")) || apply);
    }
    check((cl.action == CommandLine::Action::Help) == cl.isSet(QStringLiteral("help")));
    return 0;
}
