/*
 * Wraps the simulator's VCD line dump for the command line. Start and stop return an empty string
 * on success or a message in the run's language, and LineDumpGuard stops the dump on every way
 * out.
 */
#include "app/line_dump.h"

#include "app/terminal_language.h"
#include "sim/sim_interface.h"

#include <string>

QString startLineDump(const QString& path, const QString& languageCode)
{
    std::string why;
    // An empty path is refused without calling startVcd, and the message then reads "no name" in
    // place of a reason.
    if (path.isEmpty() || !sim::startVcd(path.toStdString(), &why))
        return textIn(languageCode, "cannot write the VCD file %1 (%2).", "impossibile scrivere il file VCD %1 (%2).")
            .arg(path, path.isEmpty() ? QStringLiteral("no name") : QString::fromLocal8Bit(why.c_str()));
    return {};
}

QString stopLineDump(const QString& path, const QString& languageCode)
{
    if (!sim::stopVcd())
        return textIn(languageCode, "the VCD file %1 could not be written whole; it ends early.",
                      "il file VCD %1 non è stato scritto per intero; termina prima.")
            .arg(path);
    return {};
}

LineDumpGuard::~LineDumpGuard()
{
    // The guard drops stopVcd's result; callers that need the message use stopLineDump.
    if (active_)
        sim::stopVcd();
}
