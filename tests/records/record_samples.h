// Records with every field set, for the store tests.
#pragma once

#include "records/record.h"

#include <QJsonArray>

// Starts from newRecord and overrides the station, interface, encoder, values, profile, verdict
// and duration fields; only the serial and the operation vary between calls.
inline records::Record sampleRecord(const QString& serial, const QString& operation = QStringLiteral("apply"))
{
    records::Record r = records::newRecord();
    r.station = {QStringLiteral("station-3"), QStringLiteral("alice"), QStringLiteral("1.0.0"), QStringLiteral("OEM")};
    r.interfaceDescription = QStringLiteral("KIT_TR/MV40 B");
    r.interfaceSerial = QStringLiteral("SIM0001B");
    r.modelEntry = 1;
    r.family = QStringLiteral("PwmRotary");
    r.encoderSerial = serial;
    r.operation = operation;
    r.before = QJsonObject{{"resolution", 1024}, {"direction", "standard"}};
    r.after = QJsonObject{{"resolution", 2048}, {"direction", "inverted"}};
    // The name holds a comma, so any comma-separated export of this record has to quote the field.
    r.profileName = QStringLiteral("batch, 7.json");
    r.profileSha256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    // A non-ok verdict paired with a detail, so the detail column is not empty.
    r.verdict = records::Verdict::Differs;
    r.verdictDetail = QStringLiteral("direction");
    r.durationMs = 1234;
    return r;
}

#include "records/sql_store.h"

#include <QSqlQuery>

// Inserts `record` into a records table of the first schema (no serial_cut column), through a
// scratch table that has every column the tool binds today.
inline bool insertFirstSchemaRecord(QSqlQuery& q, const records::Record& record)
{
    const QStringList all = records::recordColumns();
    // The first schema's columns: today's list without serial_cut.
    QStringList v1 = all;
    v1.removeAll(QStringLiteral("serial_cut"));
    // Clearing the scratch table first leaves exactly one row, so the copy below inserts only this
    // record.
    if (!q.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS scratch (%1)").arg(all.join(QStringLiteral(", ")))) ||
        !q.exec(QStringLiteral("DELETE FROM scratch")) ||
        !q.prepare(QStringLiteral("INSERT INTO scratch (%1) VALUES (%2)")
                       .arg(all.join(QStringLiteral(", ")), QStringList(all.size(), QStringLiteral("?")).join(QStringLiteral(", ")))))
        return false;
    // The placeholders are laid out in recordColumns order, one for each column.
    records::bindRecord(q, record);
    // Copies only the first schema's columns into records, so serial_cut is never written.
    return q.exec() && q.exec(QStringLiteral("INSERT INTO records (%1) SELECT %1 FROM scratch").arg(v1.join(QStringLiteral(", "))));
}
