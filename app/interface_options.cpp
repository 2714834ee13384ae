#include "app/interface_options.h"

#include "app/command_line.h"
#include "app/simulate_option.h"
#include "link/d2xx_backend.h"
#include "link/interface_choice.h"
#include "link/interface_listing.h"
#include "link/interface_session.h"
#include "link/trace.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"
#include "sim/simulated_faults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QString said(const QString& languageCode, const char* en, const char* it)
{
    return QString::fromUtf8(languageCode == QLatin1String("it") ? it : en);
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
        return said(lang, "--interface: no permission to open the interface at %1: install the udev rule "
                          "60-encoder-setup.rules and plug the interface in again (README, Troubleshooting).",
                    "--interface: nessun permesso per aprire l'interfaccia in %1: installare la regola "
                    "udev 60-encoder-setup.rules e ricollegare l'interfaccia (README, Troubleshooting).")
            .arg(nameOf(list[std::size_t(match.index)]));
    case P::InUse:
        return said(lang, "--interface: the interface at %1 is in use by another process.",
                    "--interface: l'interfaccia in %1 è in uso da un altro processo.")
            .arg(nameOf(list[std::size_t(match.index)]));
    }
    return {};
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
    // A fault for a script to meet, on the first simulated interface (the command line checked
    // its name).
    if (commandLine.isSet(QStringLiteral("simulate-fault")))
        sim::playSimulatedFault(commandLine.value(QStringLiteral("simulate-fault")).toStdString(),
                                encoders.front());
    return encoders;
}

bool simulationOnRealTime()
{
    const char* value = std::getenv("ENCODER_SIMULATE_REAL_TIME");
    return value && std::strcmp(value, "1") == 0;
}

int runListInterfaces(const CommandLine& commandLine)
{
    std::vector<std::shared_ptr<sim::DemoEncoder>> encoders;
    if (commandLine.isSet(QStringLiteral("simulate")))
        encoders = installSimulatedInterfaces(commandLine);
    if (commandLine.isSet(QStringLiteral("trace"))) {
        const QString path = commandLine.value(QStringLiteral("trace"));
        if (!startTrace(path.toStdString())) {
            printError(QStringLiteral("cannot open the trace file %1").arg(path));
            return kExitUsage;
        }
    }
    std::vector<FT_DEVICE_LIST_INFO_NODE> entries;
    const FT_STATUS st = listAllDevices(entries);
    stopTrace();
    if (st != FT_OK) {
        printError(QStringLiteral("the driver cannot list the FTDI devices (%1).")
                       .arg(QString::fromStdString(statusText(st))));
        return kExitNoInterface;
    }
    if (entries.empty())
        std::fputs("No FTDI device listed.\n", stderr);
    const std::string text = interfaceListing(entries);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

std::optional<int> chooseInterfaceFromCommandLine(const QString& typed, const QString& lang)
{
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
