#include "app/log_translation.h"

#include "app/terminal_language.h"

namespace {

// English as logged by the device link (link/listing_explained.cpp), by the protocol layer for
// failures no driver reports (protocol/silent_failures.cpp) and by the parameter rows, Italian
// with the same placeholders.
constexpr TextTranslation kLines[] = {
    {"No interface found: the driver lists no FTDI device.",
     "Nessuna interfaccia trovata: il driver non elenca alcun dispositivo FTDI."},
    {"No interface found: the driver lists %1 FTDI device(s), none with an accepted description "
     "(seen: %2).",
     "Nessuna interfaccia trovata: il driver elenca %1 dispositivi FTDI, nessuno con una "
     "descrizione accettata (visti: %2)."},
    {"No permission to open the FTDI device %1: the udev rule 60-encoder-setup.rules grants it "
     "to the user at a local seat and to the group encoder-setup. Install the rule and plug the "
     "interface in again; without a seat (a service, SSH), add the user to the group (sudo "
     "usermod -aG encoder-setup %2) and log in again (README, Troubleshooting).",
     "Nessun permesso per aprire il dispositivo FTDI %1: la regola udev 60-encoder-setup.rules "
     "lo concede all'utente di una postazione locale e al gruppo encoder-setup. Installare la "
     "regola e ricollegare l'interfaccia; senza postazione (un servizio, SSH), aggiungere "
     "l'utente al gruppo (sudo usermod -aG encoder-setup %2) ed eseguire di nuovo l'accesso "
     "(README, Troubleshooting)."},
    {"No valid reply from the encoder to the read of %1 (%2).",
     "Nessuna risposta valida dall'encoder alla lettura di %1 (%2)."},
    {"The encoder never became ready for a command: register %1 did not read 0 in %2 polls.",
     "L'encoder non è mai stato pronto per un comando: il registro %1 non ha letto 0 in %2 "
     "interrogazioni."},
    {"Maximum speed: no reference frequency for entry %1; nothing was written.",
     "Velocità massima: nessuna frequenza di riferimento per la voce %1; non è stato scritto nulla."},
    {"Maximum speed: entry %1 is outside the filter table; nothing was written.",
     "Velocità massima: la voce %1 è fuori dalla tabella dei filtri; non è stato scritto nulla."},
    {"The encoder's identification (register 25) read %1, outside 16 to 96: no SPI encoder "
     "recognised.",
     "L'identificazione dell'encoder (registro 25) ha letto %1, fuori da 16 a 96: nessun encoder "
     "SPI riconosciuto."},
    {"Direction: the code %1 read from the encoder is not in the direction table.",
     "Direzione: il codice %1 letto dall'encoder non è nella tabella delle direzioni."},
    {"The value written is in effect until switched off, not saved.",
     "Il valore scritto resta attivo fino allo spegnimento, non salvato."},
    {"The encoder kept its previous value: the value written did not take effect.",
     "L'encoder ha mantenuto il valore precedente: il valore scritto non ha avuto effetto."},
    {"The encoder holds unsaved changes that could not be undone: switch it off and on, then "
     "connect it again. Until then nothing is stored to it.",
     "L'encoder contiene modifiche non salvate che non è stato possibile annullare: spegnerlo e "
     "riaccenderlo, poi collegarlo di nuovo. Fino ad allora non vi viene memorizzato nulla."},
    {"Interfaces share the serial number %1 (%2): each is opened by its location.",
     "Interfacce con lo stesso numero di serie %1 (%2): ognuna è aperta dalla sua posizione."},
};

}  // namespace

QString translateLogLine(const QString& line, const QString& code)
{
    return translatedText(line, code, kLines);
}

QString succeededAtText(const QString& time, const QString& code)
{
    return (isItalian(code) ? QStringLiteral("Riuscito alle %1") : QStringLiteral("Succeeded at %1"))
        .arg(time);
}

QString failedAtText(const QString& time, const QString& code)
{
    return (isItalian(code) ? QStringLiteral("Non riuscito alle %1:")
                          : QStringLiteral("Failed at %1:"))
        .arg(time);
}

QString failedWithoutLinesText(const QString& time, const QString& code)
{
    return (isItalian(code)
                ? QStringLiteral("Non riuscito alle %1. Nessun errore del driver: il dispositivo "
                                 "non ha risposto o ha risposto in modo inatteso.")
                : QStringLiteral("Failed at %1. No driver error was reported: the device did "
                                 "not answer, or answered unexpectedly."))
        .arg(time);
}
