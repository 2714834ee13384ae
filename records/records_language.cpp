/*
 * Serves the records' messages in Italian for a reader whose language is Italian, and unchanged
 * for anyone else. Each table entry pairs an English message, exactly as it is composed in
 * records/ before its placeholders are filled, with its Italian text. Callers hand over the
 * finished English string. Examples are the store's reason shown in the window's tooltip and every
 * line that the setup code prints on standard error. If the English wording at its source changes
 * and its entry here does not, the message is simply shown in English.
 */
#include "records/records_language.h"

#include "app/terminal_language.h"

namespace records {

namespace {

// English as composed in records/ (locations, the configuration file, the stores, the spool, the
// recorder, --history), Italian with the same placeholders. What stands at a placeholder is
// translated in turn (a store's reason inside a message); the database driver's own text stays
// as the driver gave it. A message "A; B" (a reason, then why the spool could not take it
// either) is the last entry, so that every whole message is tried first.
constexpr TextTranslation kTexts[] = {
    // The record location (--records, the configuration file's records key).
    {"--records: expected postgresql://[user@][host][:port][/database][?keyword=value&...] or the path of a SQLite "
     "file, found \"%1\" after the hosts.",
     "--records: atteso postgresql://[utente@][host][:porta][/database][?parola=valore&...] o il percorso di un "
     "file SQLite, trovato \"%1\" dopo gli host."},
    {"--records: expected postgresql://[user@][host][:port][/database][?keyword=value&...] or the path of a SQLite "
     "file (a port 1 to 65535, found %1).",
     "--records: atteso postgresql://[utente@][host][:porta][/database][?parola=valore&...] o il percorso di un "
     "file SQLite (una porta da 1 a 65535, trovato %1)."},
    {"a port that is not a number", "una porta che non è un numero"},
    {"--records: expected postgresql://[user@][host][:port][/database][?keyword=value&...] or the path of a SQLite "
     "file, found a location that starts \"%1\" (a SQLite file whose name holds a colon: ./NAME).",
     "--records: atteso postgresql://[utente@][host][:porta][/database][?parola=valore&...] o il percorso di un "
     "file SQLite, trovata una posizione che inizia con \"%1\" (un file SQLite il cui nome contiene i due punti: "
     "./NOME)."},
    {"--records: expected postgresql://[user@][host][:port][/database][?keyword=value&...] or the path of a SQLite "
     "file, found \"%1\" (a SQLite file whose name holds a colon: ./%2).",
     "--records: atteso postgresql://[utente@][host][:porta][/database][?parola=valore&...] o il percorso di un "
     "file SQLite, trovato \"%1\" (un file SQLite il cui nome contiene i due punti: ./%2)."},
    {"--records: a \"%\" is followed by two hexadecimal digits.",
     "--records: un \"%\" va seguito da due cifre esadecimali."},
    {"--records: %00 cannot be part of a location.", "--records: %00 non può far parte di una posizione."},
    {"--records: an IPv6 address in \"[\" has no closing \"]\".",
     "--records: un indirizzo IPv6 aperto da \"[\" non ha la \"]\" di chiusura."},
    {"--records: an IPv6 address in \"[]\" is empty.", "--records: l'indirizzo IPv6 tra \"[]\" è vuoto."},
    {"--records: \"%1\" after an IPv6 address; expected \":\", \"/\", \"?\" or \",\".",
     "--records: \"%1\" dopo un indirizzo IPv6; atteso \":\", \"/\", \"?\" o \",\"."},
    {"--records: a query parameter%1 has no \"=\".", "--records: un parametro della query%1 non ha \"=\"."},
    {"--records: a query parameter%1 has more than one \"=\".",
     "--records: un parametro della query%1 ha più di un \"=\"."},
    {"--records: a password does not go into the location; put it in ~/.pgpass (or PGPASSFILE, PGPASSWORD), where "
     "the PostgreSQL client library finds it.",
     "--records: la password non va nella posizione; metterla in ~/.pgpass (o PGPASSFILE, PGPASSWORD), dove la "
     "libreria client di PostgreSQL la trova."},
    {"--records: \"%1\" is not a parameter the PostgreSQL client library knows.",
     "--records: \"%1\" non è un parametro noto alla libreria client di PostgreSQL."},
    {"--records: the value of \"%1\" cannot hold \";\".", "--records: il valore di \"%1\" non può contenere \";\"."},
    {"--records: a postgresql:// location cannot hold a NUL character.",
     "--records: una posizione postgresql:// non può contenere il carattere NUL."},
    {"--records: a SQLite file's path cannot hold a NUL character.",
     "--records: il percorso di un file SQLite non può contenere il carattere NUL."},
    // The configuration file.
    {"cannot read the configuration file %1.", "impossibile leggere il file di configurazione %1."},
    {"%1 in %2: a value with commas and quotes or escapes; write it whole in double quotes (%3 = \"...\").",
     "%1 in %2: un valore con virgole e virgolette o sequenze di escape; scriverlo tutto tra virgolette doppie "
     "(%3 = \"...\")."},
    {"timeout in %1: expected seconds, 0.1 to 600, found \"%2\".",
     "timeout in %1: attesi i secondi, da 0,1 a 600, trovato \"%2\"."},
    {"%1 (records in %2)", "%1 (records in %2)"},
    // The record store and the spool.
    {"no Qt SQL driver for the spool %1: %2", "nessun driver Qt SQL per lo spool %1: %2"},
    {"no Qt SQL driver for %1: %2", "nessun driver Qt SQL per %1: %2"},
    {"cannot open the spool %1: %2", "impossibile aprire lo spool %1: %2"},
    {"cannot write to the spool %1: %2", "impossibile scrivere nello spool %1: %2"},
    {"cannot read the spool %1: %2", "impossibile leggere lo spool %1: %2"},
    {"cannot update the spool %1: %2", "impossibile aggiornare lo spool %1: %2"},
    {"cannot open the record store %1: %2", "impossibile aprire l'archivio dei record %1: %2"},
    {"cannot read the schema of the record store %1: %2",
     "impossibile leggere lo schema dell'archivio dei record %1: %2"},
    {"cannot update the schema of the record store %1: %2",
     "impossibile aggiornare lo schema dell'archivio dei record %1: %2"},
    {"cannot write to the record store %1: %2", "impossibile scrivere nell'archivio dei record %1: %2"},
    {"cannot read the record store %1: %2", "impossibile leggere l'archivio dei record %1: %2"},
    {"the record store refuses the record: %1: %2", "l'archivio dei record rifiuta il record: %1: %2"},
    {"the record store %1: it has no record tables yet; whoever owns the database runs encoder-setup --records "
     "LOCATION --records-init once",
     "l'archivio dei record %1: non ha ancora le tabelle dei record; chi possiede il database esegue una volta "
     "encoder-setup --records POSIZIONE --records-init"},
    {"the record store %1: its schema version %2 is older than this tool's %3; whoever owns the database runs "
     "encoder-setup --records LOCATION --records-init once to update it (every record is kept)",
     "l'archivio dei record %1: la sua versione di schema %2 è più vecchia di quella di questo programma (%3); chi "
     "possiede il database esegue una volta encoder-setup --records POSIZIONE --records-init per aggiornarlo "
     "(ogni record viene conservato)"},
    {"the record store %1 has schema version %2, newer than this tool's %3: it is left as it is; update the tool "
     "to write to it.",
     "l'archivio dei record %1 ha la versione di schema %2, più recente di quella di questo programma (%3): viene "
     "lasciato com'è; aggiornare il programma per scriverci."},
    {"the record store %1 refuses the record: %2", "l'archivio dei record %1 rifiuta il record: %2"},
    {"the record store %1 still holds an earlier record",
     "l'archivio dei record %1 sta ancora trattando un record precedente"},
    {"the record store %1 did not answer within %2 ms", "l'archivio dei record %1 non ha risposto entro %2 ms"},
    // --history.
    {"%1 record(s) wait in the spool %2 for %3 (not in this answer yet).",
     "%1 record in attesa nello spool %2 per %3 (non ancora in questa risposta)."},
    {"%1 record(s) wait in the spool %2 for %3.", "%1 record in attesa nello spool %2 per %3."},
    {"%1 record(s) refused by their store are set aside in the spool %2; the last: %3",
     "%1 record rifiutati dal loro archivio sono messi da parte nello spool %2; l'ultimo: %3"},
    {"--since: expected a date such as 2026-12-13 or 2026-12-13T07:30, found \"%1\".",
     "--since: attesa una data come 2026-12-13 o 2026-12-13T07:30, trovato \"%1\"."},
    {"--format: expected table, csv or json, found \"%1\".",
     "--format: atteso table, csv o json, trovato \"%1\"."},
    {"the records could not be written to standard output.",
     "impossibile scrivere i record sullo standard output."},
    {"cannot load PostgreSQL's client library libpq.so.5 (Debian package libpq5): %1",
     "impossibile caricare la libreria client di PostgreSQL libpq.so.5 (pacchetto Debian libpq5): %1"},
    {"%1; %2", "%1; %2"},
};

}  // namespace

// Callers pass `languageCode` from different places: the terminal's language for --history and
// --records-init output, or a literal "it" or "en" chosen by the window from its own language
// setting. The text must be the English as composed, with its arguments already filled in. For
// example, resolveRecordsSetup composes "%1 (records in %2)" around a parser message, and both the
// outer and the inner message have entries in kTexts.
QString recordsText(const QString& text, const QString& languageCode)
{
    // The whole table goes to the shared translator in app/terminal_language together with the
    // language code. The order of entries matters, because the composite "%1; %2" entry is placed
    // last so that every whole message is tried before the text is split at "; ".
    return translatedText(text, languageCode, kTexts, true);
}

}  // namespace records
