#include "calibration/recorded_serials.h"

#include <QHash>

namespace {
QHash<QByteArray, QTime> recorded;
}

std::optional<QTime> serialRecordedAt(const QByteArray& serial)
{
    const auto it = recorded.constFind(serial);
    if (it == recorded.constEnd())
        return std::nullopt;
    return *it;
}

void noteSerialRecorded(const QByteArray& serial, const QTime& at) { recorded.insert(serial, at); }

void forgetRecordedSerials() { recorded.clear(); }
