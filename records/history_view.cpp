/*
 * A window that lists recorded operations from the record store and from the local spool, filtered
 * by serial, a range of days and, on a shared server, by station. It exports what is listed to CSV
 * or JSON and offers to restore a selected row's settings. start() runs the reads on a detached
 * thread that captures copies of what it needs plus the shared block. The thread hands its Outcome
 * back through a queued call that is made only while the shared block still points at the view. A
 * generation number, bumped by each new search and by the timeout, drops answers that arrive late.
 * finished() merges store, spool and set-aside rows newest first into rows_, and fillTable()
 * rebuilds the table and the status line from rows_.
 */
#include "records/history_view.h"

#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "profiles/profile_apply.h"
#include "profiles/restore.h"
#include "records/recorder.h"
#include "records/records_language.h"
#include "records/spool.h"
#include "records/sql_store.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace records {

namespace {

// The order must match the header labels set in retranslate() and the cells built in fillTable().
// ColumnCount is the number of columns.
enum Column { Time, Serial, Station, Operator, Operation, Interface, Values, VerdictColumn, ProfileColumn, ColumnCount };

// Reader threads still working, across every view. It is raised on the GUI thread before a thread
// starts and lowered by the thread before it hands back its outcome.
std::atomic<int> running{0};

// A server may hold a statement a moment past its own limit; the view allows for that.
constexpr int kServerLimitGraceMs = 500;

QString jsonText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isUndefined() || v.isNull())
        return QStringLiteral("–");
    const QJsonDocument doc = v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(v.toArray());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

// "ok" reads the same in both languages. A detail follows a colon: Failed with the detail
// "timeout" gives "failed: timeout".
QString verdictShown(const Record& r, ProfileLanguage lang)
{
    QString name;
    switch (r.verdict) {
    case Verdict::Ok: name = QStringLiteral("ok"); break;
    case Verdict::Differs: name = inLanguage(lang, "differs", "differisce"); break;
    case Verdict::Failed: name = inLanguage(lang, "failed", "fallito"); break;
    case Verdict::Refused: name = inLanguage(lang, "refused", "rifiutato"); break;
    }
    return r.verdictDetail.isEmpty() ? name : name + QStringLiteral(": ") + r.verdictDetail;
}

// One line of a table cell: a serial or a reason with a line break stays on its row.
QString oneLine(QString text)
{
    // Each control character becomes one space, so a serial or reason that holds a line break
    // stays on one row. The item's tooltip keeps the text as it was.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

}  // namespace

namespace {
// changed always holds a subset of all, in the same order add() was called.
struct ValueParts {
    QStringList changed;
    QStringList all;
    // One value: "name was → now" when it changed, "name now" when it did not.
    void add(const QString& name, const QString& was, const QString& now, bool isChange)
    {
        // For example, add("Res", "1024", "2048", true) puts "Res 1024 → 2048" in both lists,
        // while add with isChange false puts "Res 2048" in all only.
        const QString part = isChange ? QStringLiteral("%1 %2 → %3").arg(name, was, now)
                                      : QStringLiteral("%1 %2").arg(name, now);
        all << part;
        if (isChange)
            changed << part;
    }
};
// Declared ahead of its definition because valuesText, defined next, uses it.
ValueParts valueParts(const TForm1& form, const Record& r);
}  // namespace

QString valuesText(const TForm1& form, const Record& r)
{
    // What changed; a record that changed nothing shows what the encoder held.
    const ValueParts parts = valueParts(form, r);
    // When nothing counts as a change, every value is listed instead, and the parts are joined
    // with "; ".
    return (parts.changed.isEmpty() ? parts.all : parts.changed).join(QStringLiteral("; "));
}

namespace {
// A row's settings as a profile to show: a "?" (not known) borrows the other side's value, as
// it is shown as "?" anyway; none when neither side knows it.
std::optional<Profile> shownSettings(QJsonObject values, const QJsonObject& other, QStringList& unknown)
{
    // values is a copy, so the caller's object is not changed. Every "?" key is added to unknown
    // and takes the other side's value only so that profileOfValues can build a profile. The value
    // shown for that key is still "?". For example, after {a:"?", b:2} and before {a:1} give a
    // profile built from {a:1, b:2} and unknown [a]. If the other side lacks the key or also holds
    // "?", there is no profile at all.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value() != QJsonValue(QStringLiteral("?")))
            continue;
        unknown << it.key();
        const QJsonValue borrowed = other.value(it.key());
        if (borrowed.isUndefined() || borrowed == QJsonValue(QStringLiteral("?")))
            return std::nullopt;
        it.value() = borrowed;
    }
    return profileOfValues(values, 7, ProfileLanguage::English).profile;
}

// A parameter row's values as an apply's are shown: its settings before and after, by the rows
// of the window, a setting not known as "?". None for a row recorded without settings.
std::optional<ValueParts> rowSettingsParts(const TForm1& form, const Record& r, ProfileLanguage lang)
{
    // Only a row operation's records carry a settings object read this way.
    if (!isRowOperation(r.operation))
        return std::nullopt;
    const QJsonObject after = r.after.value(QStringLiteral("settings")).toObject();
    const QJsonObject before = r.before.value(QStringLiteral("settings")).toObject();
    QStringList unknownAfter, unknownBefore;
    // Without settings after the operation there is nothing to show as a profile, and valueParts
    // falls back to listing the raw keys.
    const std::optional<Profile> now = after.isEmpty() ? std::nullopt : shownSettings(after, before, unknownAfter);
    if (!now)
        return std::nullopt;
    const std::optional<Profile> was = before.isEmpty() ? std::nullopt : shownSettings(before, after, unknownBefore);
    ValueParts parts;
    // Keys come in the family's profile order. The earlier value is compared only when both
    // profiles are of the same family. A "?" on either side prints "?", and "?" against a known
    // value counts as a change. An empty earlier text never counts as one.
    for (const QString& key : profileKeys(now->family)) {
        const QString nowText = unknownAfter.contains(key) ? QStringLiteral("?") : rowValueText(form, *now, key);
        QString wasText;
        if (was && was->family == now->family)
            wasText = unknownBefore.contains(key) ? QStringLiteral("?") : rowValueText(form, *was, key);
        parts.add(rowName(key, lang), wasText, nowText, !wasText.isEmpty() && wasText != nowText);
    }
    return parts;
}

ValueParts valueParts(const TForm1& form, const Record& r)
{
    const ProfileLanguage lang = windowLanguage(form);
    const int models = 7;  // a record of either edition's list reads as its profile
    // The record's after values are read as a whole profile when they can be, which marks an
    // apply.
    const ValuesProfile after = profileOfValues(r.after, models, lang);
    if (after.profile) {
        // An apply's values: the profile's rows in the window's own texts.
        const ValuesProfile before = profileOfValues(r.before, models, lang);
        ValueParts parts;
        for (const QString& key : profileKeys(after.profile->family)) {
            const QString now = rowValueText(form, *after.profile, key);
            QString was;
            // The earlier value comes from the before profile when it is of the same family.
            // Otherwise it is the raw JSON of that key, if before holds the key. Otherwise it
            // stays empty, and the value does not count as changed.
            if (before.profile && before.profile->family == after.profile->family)
                was = rowValueText(form, *before.profile, key);
            else if (r.before.contains(key))
                was = jsonText(r.before.value(key));
            parts.add(rowName(key, lang), was, now, !was.isEmpty() && was != now);
        }
        return parts;
    }
    // Next, a row operation's settings.
    if (std::optional<ValueParts> row = rowSettingsParts(form, r, lang))
        return *row;
    // Any other operation: each value that changed, and those only after it.
    QStringList keys = r.after.keys();
    // The keys are after's keys, followed by any key found only in before.
    for (const QString& k : r.before.keys())
        if (!keys.contains(k))
            keys << k;
    ValueParts parts;
    keys.removeAll(QStringLiteral("settings"));  // a row's restorable settings: the same values again
    for (const QString& key : keys) {
        const QString was = jsonText(r.before.value(key));
        const QString now = jsonText(r.after.value(key));
        if (!r.after.contains(key))
            continue;  // not read after the operation: what it held then is not known
        // A key present only in after is shown as "name now" and does not count as changed.
        parts.add(rowName(key, lang), was, now, r.before.contains(key) && was != now);
    }
    return parts;
}
}  // namespace

// What the reading thread and the view share: the view may be gone when a read ends.
struct HistoryView::Shared {
    // The destructor clears context under this mutex, and the thread posts its outcome under it
    // only while context is set. A queued call whose context object is destroyed before it runs is
    // dropped by Qt.
    std::mutex mutex;
    QObject* context = nullptr;  // the view, while it exists
};

// generation tags the search that produced it. stored holds at most kMaxRows store records, and
// more is set when one more existed. waiting holds unsent spool records that match the filter, and
// setAside holds the ones the store refused, with the reason. The store's error and the spool's
// error are kept apart.
struct HistoryView::Outcome {
    quint64 generation = 0;
    std::vector<Record> stored;
    bool more = false;
    QString storeError;
    std::vector<Record> waiting;
    std::vector<std::pair<Record, QString>> setAside;
    QString spoolError;
};

// Qt::Window makes the dialog its own top-level window while the form stays its parent. context is
// set before any read can start.
HistoryView::HistoryView(TForm1& form) : QDialog(&form, Qt::Window), form_(form), shared_(std::make_shared<Shared>())
{
    shared_->context = this;
    setObjectName(QStringLiteral("HistoryView"));
    auto* layout = new QVBoxLayout(this);

    auto* fields = new QHBoxLayout;
    serialEdit = new QLineEdit(this);
    serialEdit->setObjectName(QStringLiteral("historySerial"));
    serialEdit->setClearButtonEnabled(true);
    fromEdit = new QDateEdit(this);
    toEdit = new QDateEdit(this);
    fromEdit->setObjectName(QStringLiteral("historyFrom"));
    toEdit->setObjectName(QStringLiteral("historyTo"));
    // Both dates start at the minimum date. That date shows retranslate's special text and means
    // no bound in filterFromFields.
    for (QDateEdit* d : {fromEdit, toEdit}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setMinimumDate(QDate(2000, 1, 1));
        d->setDate(d->minimumDate());
    }
    wholeLine = new QCheckBox(this);
    wholeLine->setObjectName(QStringLiteral("historyWholeLine"));
    searchButton = new QPushButton(this);
    searchButton->setObjectName(QStringLiteral("historySearch"));
    searchButton->setDefault(true);
    auto* serialLabel = new QLabel(this);
    serialLabel->setObjectName(QStringLiteral("historySerialLabel"));
    serialLabel->setBuddy(serialEdit);
    auto* fromLabel = new QLabel(this);
    fromLabel->setObjectName(QStringLiteral("historyFromLabel"));
    auto* toLabel = new QLabel(this);
    toLabel->setObjectName(QStringLiteral("historyToLabel"));
    fields->addWidget(serialLabel);
    fields->addWidget(serialEdit, 1);
    fields->addWidget(fromLabel);
    fields->addWidget(fromEdit);
    fields->addWidget(toLabel);
    fields->addWidget(toEdit);
    fields->addWidget(wholeLine);
    fields->addWidget(searchButton);
    layout->addLayout(fields);

    storeLabel = new QLabel(this);
    storeLabel->setObjectName(QStringLiteral("historyStore"));
    storeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(storeLabel);

    table = new QTableWidget(0, ColumnCount, this);
    table->setObjectName(QStringLiteral("historyTable"));
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("historyStatus"));
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status);

    auto* buttons = new QHBoxLayout;
    restoreButton = new QPushButton(this);
    restoreButton->setObjectName(QStringLiteral("historyRestore"));
    exportCsvButton = new QPushButton(this);
    exportCsvButton->setObjectName(QStringLiteral("historyExportCsv"));
    exportJsonButton = new QPushButton(this);
    exportJsonButton->setObjectName(QStringLiteral("historyExportJson"));
    buttons->addWidget(restoreButton);
    buttons->addStretch();
    buttons->addWidget(exportCsvButton);
    buttons->addWidget(exportJsonButton);
    layout->addLayout(buttons);

    // Single-shot: each search arms it once, and finished() stops it.
    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);

    // A scanner types the serial and Enter: Enter searches.
    connect(serialEdit, &QLineEdit::returnPressed, this, [this] { runGuarded([this] { search(); }); });
    connect(searchButton, &QPushButton::clicked, this, [this] { runGuarded([this] { search(); }); });
    connect(exportCsvButton, &QPushButton::clicked, this, [this] { runGuarded([this] { exportClicked(HistoryFormat::Csv); }); });
    connect(exportJsonButton, &QPushButton::clicked, this, [this] { runGuarded([this] { exportClicked(HistoryFormat::Json); }); });
    // At the click, the session problem is checked again against the rows newer than the selected
    // one for the same serial. Only after that does onRestore run. onRestore returns an empty
    // string on success or a refusal, which goes to the status line the same way.
    connect(restoreButton, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            if (const Row* row = selectedRow(); row && onRestore) {
                QString refusal = restoreSessionProblem(row->record, newerThan(*row), windowLanguage(form_));
                if (refusal.isEmpty())
                    refusal = onRestore(row->record);
                if (!refusal.isEmpty())
                    setStatus(inLanguage(windowLanguage(form_), "Not restored: %1.", "Non ripristinato: %1.").arg(refusal), true);
            }
        });
    });
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // A timeout after the answer has already arrived finds reading_ false and does nothing.
    connect(timeout_, &QTimer::timeout, this, [this] {
        if (!reading_)
            return;
        // The worker's late answer is dropped by its generation.
        ++generation_;
        reading_ = false;
        const Recorder* recorder = currentRecorder();
        // The message names the store and its timeout. With reading_ now false, fillTable shows it
        // as an error.
        storeError_ = QStringLiteral("the record store %1 did not answer within %2 ms")
                          .arg(recorder ? recorder->options().store.shown() : QString(),
                               QString::number(recorder ? recorder->options().timeoutMs : 0));
        fillTable();
    });

    retranslate();
    // Every column in view on a 1280-pixel screen; long values and reasons have their tooltips.
    resize(1260, 520);
}

// Lets a caller check whether any reader thread is still working, for example before closing.
int HistoryView::readsRunning() { return running; }

// After this, a thread that finishes later posts nothing. The shared block lives on in the
// thread's own copy of shared_.
HistoryView::~HistoryView()
{
    std::lock_guard lock(shared_->mutex);
    shared_->context = nullptr;
}

// Can be called again whenever the window's language changes. It ends with fillTable, because
// verdicts and the status line are in that language too. The labels are looked up by the object
// names the constructor gave them, so those names must stay in step.
void HistoryView::retranslate()
{
    const ProfileLanguage lang = windowLanguage(form_);
    setWindowTitle(inLanguage(lang, "History", "Storico"));
    findChild<QLabel*>(QStringLiteral("historySerialLabel"))->setText(inLanguage(lang, "Encoder serial:", "Seriale encoder:"));
    serialEdit->setPlaceholderText(inLanguage(lang, "scan or type; Enter lists its records",
                                              "leggere o digitare; Invio elenca i record"));
    findChild<QLabel*>(QStringLiteral("historyFromLabel"))->setText(inLanguage(lang, "From:", "Dal:"));
    findChild<QLabel*>(QStringLiteral("historyToLabel"))->setText(inLanguage(lang, "To:", "Al:"));
    for (QDateEdit* d : {fromEdit, toEdit})
        d->setSpecialValueText(inLanguage(lang, "any day", "qualsiasi"));
    wholeLine->setText(inLanguage(lang, "Whole line", "Intera linea"));
    wholeLine->setToolTip(inLanguage(lang, "Every station's records; otherwise this station's only",
                                     "I record di ogni stazione; altrimenti solo di questa stazione"));
    searchButton->setText(inLanguage(lang, "Search", "Cerca"));
    restoreButton->setText(inLanguage(lang, "Restore these settings", "Ripristina queste impostazioni"));
    exportCsvButton->setText(inLanguage(lang, "Export CSV...", "Esporta CSV..."));
    exportJsonButton->setText(inLanguage(lang, "Export JSON...", "Esporta JSON..."));
    table->setHorizontalHeaderLabels({inLanguage(lang, "Time (local)", "Ora (locale)"), inLanguage(lang, "Serial", "Seriale"),
                                      inLanguage(lang, "Station", "Stazione"), inLanguage(lang, "Operator", "Operatore"),
                                      inLanguage(lang, "Operation", "Operazione"), inLanguage(lang, "Interface", "Interfaccia"),
                                      inLanguage(lang, "Values before → after", "Valori prima → dopo"),
                                      inLanguage(lang, "Verdict", "Esito"), inLanguage(lang, "Profile", "Profilo")});
    const Recorder* recorder = currentRecorder();
    const bool postgres = recorder && recorder->options().store.kind == StoreLocation::Kind::Postgresql;
    // A station's own SQLite file holds its records only: the switch means something on a line's server.
    wholeLine->setEnabled(postgres);
    storeLabel->setText(recorder ? inLanguage(lang, "Record store: %1 (station %2)", "Archivio record: %1 (stazione %2)")
                                       .arg(recorder->options().store.shown(), recorder->options().station.station)
                                 : inLanguage(lang, "No record store: this run records nothing.",
                                              "Nessun archivio record: questa esecuzione non registra nulla."));
    fillTable();
}

// A date left at its minimum adds no bound. The To day becomes the start of the following local
// day, an end that is not included, so the whole chosen day is listed.
RecordFilter HistoryView::filterFromFields() const
{
    RecordFilter f;
    const QString serial = serialEdit->text().trimmed();
    if (!serial.isEmpty())
        f.serial = serial;
    if (fromEdit->date() != fromEdit->minimumDate())
        f.sinceUtc = fromEdit->date().startOfDay().toUTC();
    if (toEdit->date() != toEdit->minimumDate())
        f.untilUtc = toEdit->date().addDays(1).startOfDay().toUTC();
    const Recorder* recorder = currentRecorder();
    // With wholeLine disabled, as it is for SQLite, no station is added, and the store's own
    // records are all listed.
    if (recorder && wholeLine->isEnabled() && !wholeLine->isChecked())
        f.station = recorder->options().station.station;
    return f;
}

void HistoryView::search() { start(filterFromFields()); }

// showRecords sets the fields to match the filter, then runs the search.
void HistoryView::showRecords(const RecordFilter& filter)
{
    // The fields say what is listed, as far as they can (an hour or a verdict they cannot).
    serialEdit->setText(filter.serial.value_or(QString()));
    fromEdit->setDate(filter.sinceUtc ? filter.sinceUtc->toLocalTime().date() : fromEdit->minimumDate());
    // One millisecond before the end that is not included gives the last day that is. An until at
    // local midnight shows the day before.
    toEdit->setDate(filter.untilUtc ? filter.untilUtc->addMSecs(-1).toLocalTime().date() : toEdit->minimumDate());
    const Recorder* recorder = currentRecorder();
    // The box is ticked unless the filter names this station.
    wholeLine->setChecked(!filter.station || !recorder || *filter.station != recorder->options().station.station);
    show();
    raise();
    start(filter);
}

// Clears the previous result, starts a new generation and arms the timeout, which allows the
// store's limit plus a grace period. The thread captures copies of the filter, the store, the
// spool path and the timeout, together with shared_, and never captures this.
void HistoryView::start(const RecordFilter& filter)
{
    filter_ = filter;
    const Recorder* recorder = currentRecorder();
    const ProfileLanguage lang = windowLanguage(form_);
    rows_.clear();
    more_ = false;
    storeError_.clear();
    if (!recorder) {
        reading_ = false;
        fillTable();
        return;
    }
    reading_ = true;
    const quint64 generation = ++generation_;
    fillTable();
    setStatus(inLanguage(lang, "Reading the records...", "Lettura dei record..."), false);
    const Recorder::Options& o = recorder->options();
    timeout_->start(o.timeoutMs + kServerLimitGraceMs);
    ++running;
    std::thread([shared = shared_, generation, filter, store = o.store, spoolPath = o.spoolPath, timeoutMs = o.timeoutMs] {
        auto outcome = std::make_shared<Outcome>();
        outcome->generation = generation;
        // Asking creates nothing: a station that never recorded has an empty history.
        if (store.kind != StoreLocation::Kind::Sqlite || QFileInfo::exists(store.sqlitePath)) {
            SqlStore s(store, timeoutMs);
            int n = 0;
            // The record that would be number kMaxRows + 1 sets more and stops the read. Exactly
            // kMaxRows records leave more false.
            if (!s.records(filter, [&](Record&& r) {
                    if (n++ == kMaxRows) {
                        outcome->more = true;
                        return false;
                    }
                    outcome->stored.push_back(std::move(r));
                    return true;
                }))
                outcome->storeError = s.error();
        }
        // Spool records are matched against the same filter here, in memory. Only the first spool
        // error is kept.
        if (!spoolPath.isEmpty() && QFileInfo::exists(spoolPath)) {
            Spool spool(spoolPath, timeoutMs);
            if (const auto pending = spool.pending(store.key())) {
                for (const Record& r : *pending)
                    if (filter.matches(r))
                        outcome->waiting.push_back(r);
            } else {
                outcome->spoolError = spool.error();
            }
            if (const auto refused = spool.refused()) {
                for (const auto& [r, why] : *refused)
                    if (filter.matches(r))
                        outcome->setAside.emplace_back(r, why);
            } else if (outcome->spoolError.isEmpty()) {
                outcome->spoolError = spool.error();
            }
        }
        // Lowered before the hand-back, so readsRunning may show zero while the outcome is still
        // waiting in the queue.
        --running;
        std::lock_guard lock(shared->mutex);
        if (shared->context)
            QMetaObject::invokeMethod(
                shared->context,
                [context = shared->context, outcome] { static_cast<HistoryView*>(context)->finished(*outcome); },
                Qt::QueuedConnection);
    }).detach();
}

// Each error is kept, joined by "; " when both exist.
void HistoryView::finished(const Outcome& o)
{
    if (o.generation != generation_)
        return;  // a later search, or given up on
    timeout_->stop();
    reading_ = false;
    storeError_ = o.storeError;
    if (!o.spoolError.isEmpty())
        storeError_ += (storeError_.isEmpty() ? QString() : QStringLiteral("; ")) + o.spoolError;
    more_ = o.more;
    // A spool or set-aside record whose id the store also returned is listed once, as the store's.
    QSet<QString> stored;
    for (const Record& r : o.stored)
        stored.insert(r.id);
    for (const Record& r : o.stored)
        rows_.push_back({r, Where::Store, QString()});
    // A record forwarded but not yet taken out of the spool is in the store already.
    for (const Record& r : o.waiting)
        if (!stored.contains(r.id))
            rows_.push_back({r, Where::Spool, QString()});
    for (const auto& [r, why] : o.setAside)
        if (!stored.contains(r.id))
            rows_.push_back({r, Where::SetAside, why});
    // Newest first. A stable sort keeps the store, spool, set-aside order among records with equal
    // times.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return a.record.timeUtc > b.record.timeUtc; });
    fillTable();
}

// Rebuilds every item on each call. The time is shown at the offset saved with the record, not in
// this machine's zone.
void HistoryView::fillTable()
{
    const ProfileLanguage lang = windowLanguage(form_);
    table->setRowCount(static_cast<int>(rows_.size()));
    int waiting = 0;
    int setAside = 0;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const Row& row = rows_[std::size_t(i)];
        const Record& r = row.record;
        const QString iface = r.interfaceSerial.isEmpty() ? r.interfaceDescription
                                                          : r.interfaceDescription + QLatin1Char(' ') + r.interfaceSerial;
        QString verdict = verdictShown(r, lang);
        if (row.where == Where::Spool) {
            verdict = inLanguage(lang, "waiting to be sent: ", "in attesa di invio: ") + verdict;
            ++waiting;
        } else if (row.where == Where::SetAside) {
            verdict = inLanguage(lang, "refused by the store (%1): ", "rifiutato dall'archivio (%1): ").arg(row.setAsideReason) +
                      verdict;
            ++setAside;
        }
        const QStringList cells{r.timeUtc.toOffsetFromUtc(r.utcOffsetSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                r.encoderSerial + (r.serialCut ? QStringLiteral("…") : QString()),
                                r.station.station,
                                r.station.operatorName,
                                r.operation,
                                iface,
                                valuesText(form_, r),
                                verdict,
                                r.profileName};
        for (int c = 0; c < ColumnCount; ++c) {
            // auto* item = new QTableWidgetItem(oneLine(cells[c]));
            auto* item = new QTableWidgetItem(oneLine(cells[c]));
            // The values whole, one a line, where the cell shows what changed.
            item->setToolTip(c == Values ? valueParts(form_, r).all.join(QLatin1Char('\n')) : cells[c]);
            // Spool rows are orange and set-aside rows red in every cell. A store row colours only
            // its verdict, green for Ok and red otherwise.
            if (row.where != Where::Store)
                item->setForeground(row.where == Where::Spool ? QColor(0xC0, 0x50, 0x00) : QColor(0xD0, 0x00, 0x00));
            else if (c == VerdictColumn)
                item->setForeground(r.verdict == Verdict::Ok ? QColor(0x00, 0x80, 0x40) : QColor(0xC0, 0x20, 0x20));
            table->setItem(i, c, item);
        }
    }
    // Columns are fitted to their contents first. Then the Values and Verdict columns are capped
    // at 360 and 240 pixels.
    table->resizeColumnsToContents();
    // A long list of values or reasons stays within reach; the tooltip has it whole.
    table->setColumnWidth(Values, std::min(table->columnWidth(Values), 360));
    table->setColumnWidth(VerdictColumn, std::min(table->columnWidth(VerdictColumn), 240));
    // While a read runs, the status keeps "Reading the records..." and the buttons are not
    // updated.
    if (reading_)
        return;
    if (!currentRecorder()) {
        setStatus(inLanguage(lang, "No record store: this run records nothing.",
                             "Nessun archivio record: questa esecuzione non registra nulla."),
                  true);
    } else if (!storeError_.isEmpty()) {
        // Spool rows can still be listed when the store failed, and the note says so.
        setStatus(inLanguage(lang, "The record store cannot be read: %1", "Impossibile leggere l'archivio dei record: %1")
                          .arg(recordsText(storeError_, lang == ProfileLanguage::Italian ? QStringLiteral("it")
                                                                                         : QStringLiteral("en"))) +
                      (rows_.empty() ? QString()
                                     : inLanguage(lang, " (listed: the records in the spool)", " (elencati: i record nello spool)")),
                  true);
    } else {
        QString text = inLanguage(lang, "%1 records", "%1 record").arg(rows_.size());
        // When more rows existed, the count is replaced by the cap with advice to narrow the
        // dates.
        if (more_)
            text = inLanguage(lang, "The newest %1 records; narrow the dates to see older ones",
                              "I %1 record più recenti; restringere le date per vedere i precedenti")
                       .arg(kMaxRows);
        if (waiting > 0)
            text += inLanguage(lang, "; %1 waiting in the spool to be sent", "; %1 in attesa di invio nello spool").arg(waiting);
        if (setAside > 0)
            text += inLanguage(lang, "; %1 refused by the store", "; %1 rifiutati dall'archivio").arg(setAside);
        setStatus(text, false);
    }
    updateButtons();
}

// rows_ is sorted newest first, so the rows before this one with the same serial are the newer
// records. row must be an element of rows_, and the pointers last only until rows_ changes.
std::vector<const Record*> HistoryView::newerThan(const Row& row) const
{
    std::vector<const Record*> newer;
    for (auto i = std::ptrdiff_t(&row - rows_.data()) - 1; i >= 0; --i)
        if (rows_[std::size_t(i)].record.encoderSerial == row.record.encoderSerial)
            newer.push_back(&rows_[std::size_t(i)].record);
    return newer;
}

// The table allows a single selection. The first item's row is checked against rows_ before it is
// used as an index.
const HistoryView::Row* HistoryView::selectedRow() const
{
    const QList<QTableWidgetItem*> items = table->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.constFirst()->row();
    return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[std::size_t(row)] : nullptr;
}

void HistoryView::updateButtons()
{
    // Exports need rows and no read in progress. Restore also needs a selected row and an
    // onRestore handler.
    const bool any = !rows_.empty() && !reading_;
    exportCsvButton->setEnabled(any);
    exportJsonButton->setEnabled(any);
    const Row* row = selectedRow();
    restoreButton->setEnabled(!reading_ && row && onRestore);
    const ProfileLanguage lang = windowLanguage(form_);
    // Why a record cannot be restored, before the operator tries.
    QString problem;
    // The source problem is checked first and the session problem only when there is none. An
    // empty tooltip means none was found.
    if (row) {
        problem = restoreSourceProblem(row->record, 7, lang);
        if (problem.isEmpty())
            problem = restoreSessionProblem(row->record, newerThan(*row), lang);
    }
    restoreButton->setToolTip(problem);
}

void HistoryView::setStatus(const QString& text, bool bad)
{
    status->setText(text);
    status->setStyleSheet(bad ? QStringLiteral("color: #c02020; font-weight: bold;") : QString());
}

// Exports the rows as listed, spool and set-aside rows included, newest first. QSaveFile writes to
// a temporary file, and only commit() replaces the target. Returns the error text, or an empty
// string on success.
QString HistoryView::exportTo(const QString& path, HistoryFormat format) const
{
    std::vector<Record> shown;
    shown.reserve(rows_.size());
    for (const Row& row : rows_)
        shown.push_back(row.record);
    QSaveFile file(path);
    const QByteArray text = formatHistory(shown, format).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return file.errorString();
    return QString();
}

void HistoryView::exportClicked(HistoryFormat format)
{
    const ProfileLanguage lang = windowLanguage(form_);
    const bool csv = format == HistoryFormat::Csv;
    // The suggested name is only letters, digits, '-' and '_': a scanned serial names no folder.
    QString serial = filter_.serial.value_or(QStringLiteral("records"));
    // Each character that is not an ASCII letter or digit, '-' or '_' becomes '_'. For example,
    // "A/B 7" becomes "A_B_7" and the suggested name is "history-A_B_7.csv". An empty serial falls
    // back to "records".
    for (QChar& c : serial)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    QFileDialog dialog(this, inLanguage(lang, "Export records", "Esporta record"),
                       QStringLiteral("history-%1.%2").arg(serial.isEmpty() ? QStringLiteral("records") : serial,
                                                            csv ? QStringLiteral("csv") : QStringLiteral("json")),
                       csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("JSON (*.json)"));
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(csv ? QStringLiteral("csv") : QStringLiteral("json"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    if (const QString error = exportTo(path, format); !error.isEmpty())
        setStatus(inLanguage(lang, "Not exported: %1: %2", "Non esportato: %1: %2").arg(path, error), true);
    else
        setStatus(inLanguage(lang, "%1 records exported to %2", "%1 record esportati in %2").arg(rows_.size()).arg(path), false);
}

}  // namespace records
