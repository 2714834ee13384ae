// Records with every field set, for the store tests.
#pragma once

#include "records/record.h"

#include <QJsonArray>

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
    r.profileName = QStringLiteral("batch, 7.json");
    r.profileSha256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    r.verdict = records::Verdict::Differs;
    r.verdictDetail = QStringLiteral("direction");
    r.durationMs = 1234;
    return r;
}
