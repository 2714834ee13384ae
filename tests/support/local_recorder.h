// A record store of a test's own: SQLite store and spool in the test's folder, installed as the
// process's recorder for the handlers to write to.
#pragma once

#include "records/recorder.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

inline std::unique_ptr<records::Recorder> installLocalRecorder(const QTemporaryDir& dir, const QString& station,
                                                               const QString& edition)
{
    records::Recorder::Options o;
    o.store.sqlitePath = dir.filePath("records.sqlite");
    o.spoolPath = dir.filePath("spool.sqlite");
    o.station = records::thisStation(station, "1.0.0", edition);
    auto recorder = std::make_unique<records::Recorder>(o);
    records::installRecorder(recorder.get());
    return recorder;
}
