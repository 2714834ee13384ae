#include "app/interface_options.h"

#include "app/command_line.h"
#include "app/log_translation.h"
#include "app/line_dump.h"
#include "app/simulate_option.h"
#include "app/terminal_language.h"
#include "link/d2xx_backend.h"
#include "link/interface_choice.h"
#include "link/interface_listing.h"
#include "link/interface_session.h"
#include "link/listing_explained.h"
#include "link/trace.h"
#include "link/usb_location.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"
#include "sim/simulated_faults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QString said(const QString& languageCode, const char* en, const char* it)
{
    return textIn(languageCode, en, it);
}

void printError(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", kProgramName, text.toLocal8Bit().constData());
}

QString nameOf(const FT_DEVICE_LIST_INFO_NODE& entry)
{
    return QString::fromStdString(interfaceLocationName(entry));
}

QString problemText(const InterfaceMatch& match, std::span<const FT_DEVICE_LIST_INFO_NODE> list,
                    const InterfaceName& name, const QString& lang)
{
    using P = InterfaceMatch::Problem;
    const QString typed = QString::fromStdString(name.text);
    switch (match.problem) {
    case P::None:
        return {};
    case P::NotListed:
        return name.location
                   ? said(lang, "--interface: no FTDI device is listed at %1 (--list-interfaces lists them).",
                          "--interface: nessun dispositivo FTDI elencato in %1 (--list-interfaces li elenca).")
                         .arg(typed)
                   : said(lang, "--interface: no FTDI device with the serial number \"%1\" is listed "
                                "(--list-interfaces lists them).",
                          "--interface: nessun dispositivo FTDI con il numero di serie \"%1\" è "
                          "elencato (--list-interfaces li elenca).")
                         .arg(typed);
    case P::Ambiguous: {
        QStringList where;
        for (int i : match.candidates)
            where << nameOf(list[std::size_t(i)]);
        return said(lang, "--interface: \"%1\" names %2 interfaces, at %3; name one by its location, "
                          "e.g. --interface %4.",
                    "--interface: \"%1\" indica %2 interfacce, in %3; indicarne una con la sua "
                    "posizione, ad esempio --interface %4.")
            .arg(typed)
            .arg(where.size())
            .arg(where.join(QLatin1String(", ")), where.front());
    }
    case P::NotAccepted:
        return said(lang, "--interface: the FTDI device at %1 (%2) is no programming interface.",
                    "--interface: il dispositivo FTDI in %1 (%2) non è un'interfaccia di programmazione.")
            .arg(nameOf(list[std::size_t(match.index)]),
                 QString::fromStdString(quotedDeviceString(list[std::size_t(match.index)].Description,
                                                           sizeof list[0].Description)));
    case P::NoPermission:
        // Word for word what the log says, so both ways in (seat and group) are named here too.
        return QStringLiteral("--interface: %1: %2")
            .arg(nameOf(list[std::size_t(match.index)]),
                 translateLogLine(QString::fromStdString(noPermissionLine(list[std::size_t(match.index)])), lang));
    case P::InUse:
        return said(lang, "--interface: the interface at %1 is in use by another process.",
                    "--interface: l'interfaccia in %1 è in uso da un altro processo.")
            .arg(nameOf(list[std::size_t(match.index)]));
    }
    return {};
}

ListingWords listingWords(const QString& lang)
{
    if (!isItalian(lang))
        return {};
    ListingWords w;
    w.header = {"seriale", "posizione", "interfaccia", "accesso", "descrizione", "note"};
    w.accepted = "accettata";
    w.notAccepted = "non accettata";
    w.canOpen = "libera";
    w.inUse = "in uso";
    w.noPermission = "senza permesso";
    w.blankSerial = "seriale vuoto";
    w.sharedSerial = "seriale condiviso";
    return w;
}

// Without --interface a run takes the one accepted interface there is. With more than one it
// would open them all and keep whichever came last, so it is refused with their names.
std::optional<int> refuseSeveralInterfaces(const QString& lang)
{
    std::vector<FT_DEVICE_LIST_INFO_NODE> entries;
    if (listAllDevices(entries) != FT_OK)
        return std::nullopt;  // Connect interface meets the failure again and says why
    std::vector<std::size_t> accepted;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string description(entries[i].Description,
                                      strnlen(entries[i].Description, sizeof entries[i].Description));
        if (descriptionAccepted(description.c_str()))
            accepted.push_back(i);
    }
    if (accepted.size() < 2)
        return std::nullopt;
    printError(said(lang, "%1 programming interfaces found: name the one to use with --interface SERIAL or "
                          "--interface usb:LOCATION:",
                    "trovate %1 interfacce di programmazione: indicare quella da usare con --interface "
                    "SERIALE o --interface usb:POSIZIONE:")
                   .arg(accepted.size()));
    for (const std::size_t i : accepted) {
        const FT_DEVICE_LIST_INFO_NODE& e = entries[i];
        const std::string where = e.LocId ? "usb:" + usbLocationText(e.LocId) : "-";
        std::fprintf(stderr, "  %s  %s\n", quotedDeviceString(e.SerialNumber, sizeof e.SerialNumber).c_str(),
                     where.c_str());
    }
    return kExitNoInterface;
}
}  // namespace

std::vector<std::shared_ptr<sim::DemoEncoder>> installSimulatedInterfaces(const CommandLine& commandLine)
{
    std::vector<std::string> serials;
    for (const QString& serial : simulatedInterfaces(commandLine.value(QStringLiteral("simulate"))).serials)
        serials.push_back(serial.toStdString());
    sim::installInterfaces(serials);  // also selects the simulated backend
    std::vector<std::shared_ptr<sim::DemoEncoder>> encoders;
    for (std::size_t i = 0; i < serials.size(); ++i)
        encoders.push_back(sim::attachDemoEncoder(int(i)));
    // A fault for a script to meet (the command line checked its name), on every simulated
    // interface, so whichever one the run uses meets it.
    if (commandLine.isSet(QStringLiteral("simulate-fault")))
        sim::playSimulatedFault(commandLine.value(QStringLiteral("simulate-fault")).toStdString(), encoders);
    return encoders;
}

bool simulationOnRealTime()
{
    const char* value = std::getenv("ENCODER_SIMULATE_REAL_TIME");
    return value && std::strcmp(value, "1") == 0;
}

int runListInterfaces(const CommandLine& commandLine)
{
    const QString lang = terminalLanguage();
    std::vector<std::shared_ptr<sim::DemoEncoder>> encoders;
    if (commandLine.isSet(QStringLiteral("simulate")))
        encoders = installSimulatedInterfaces(commandLine);
    // A listing moves no line: the dump holds the lines' idle levels only.
    const bool dump = commandLine.isSet(QStringLiteral("vcd"));
    if (dump) {
        const QString refused = startLineDump(commandLine.value(QStringLiteral("vcd")), lang);
        if (!refused.isEmpty()) {
            printError(refused);
            return kExitUsage;
        }
    }
    LineDumpGuard dumpGuard(dump);
    if (commandLine.isSet(QStringLiteral("trace"))) {
        const QString path = commandLine.value(QStringLiteral("trace"));
        if (!startTrace(path.toStdString())) {
            printError(said(lang, "cannot open the trace file %1.", "impossibile aprire il file di traccia %1.").arg(path));
            return kExitUsage;
        }
    }
    std::vector<FT_DEVICE_LIST_INFO_NODE> entries;
    const FT_STATUS st = listAllDevices(entries);
    stopTrace();
    if (st != FT_OK) {
        printError(said(lang, "the driver cannot list the FTDI devices (%1).",
                        "il driver non riesce a elencare i dispositivi FTDI (%1).")
                       .arg(QString::fromStdString(statusText(st))));
        return kExitNoInterface;
    }
    if (entries.empty())
        std::fprintf(stderr, "%s\n",
                     said(lang, "No FTDI device listed.", "Nessun dispositivo FTDI elencato.").toLocal8Bit().constData());
    const std::string text = interfaceListing(entries, listingWords(lang));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

std::optional<int> chooseInterfaceFromCommandLine(const QString& typed, const QString& lang)
{
    if (typed.isEmpty())
        return refuseSeveralInterfaces(lang);
    const std::optional<InterfaceName> name = parseInterfaceName(typed.toStdString());
    if (!name) {
        printError(said(lang, "--interface: \"%1\" is no location; expected usb:BUS-PORT[.PORT...][:CHANNEL], "
                              "e.g. usb:1-2.3 or usb:1-2.3:B.",
                        "--interface: \"%1\" non è una posizione; atteso usb:BUS-PORTA[.PORTA...][:CANALE], "
                        "ad esempio usb:1-2.3 o usb:1-2.3:B.")
                       .arg(typed));
        return kExitUsage;
    }
    std::vector<FT_DEVICE_LIST_INFO_NODE> entries;
    if (const FT_STATUS st = listAllDevices(entries); st != FT_OK) {
        printError(said(lang, "--interface: the driver cannot list the FTDI devices (%1).",
                        "--interface: il driver non riesce a elencare i dispositivi FTDI (%1).")
                       .arg(QString::fromStdString(statusText(st))));
        return kExitNoInterface;
    }
    const InterfaceMatch match = matchInterface(entries, *name);
    if (match.problem != InterfaceMatch::Problem::None) {
        printError(problemText(match, entries, *name, lang));
        return kExitNoInterface;
    }
    const FT_DEVICE_LIST_INFO_NODE& entry = entries[std::size_t(match.index)];
    chooseInterface(ChosenInterface{entry.LocId, std::string(entry.SerialNumber, strnlen(entry.SerialNumber, sizeof entry.SerialNumber))});
    return std::nullopt;
}
