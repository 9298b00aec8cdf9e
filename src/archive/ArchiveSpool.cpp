/*
 * Keeps each finished export as one JSON file in a folder of the program's data directory until
 * the archive has taken it. Put turns an export into JSON and writes it, Pending lists the waiting
 * files, Read turns one back into an export, and Remove deletes it. ToJson and FromJson are two
 * halves of one format: a key changed in one has to change in the other, or waiting files can no
 * longer be read.
 */
#include "ArchiveSpool.h"

#include "app/AtomicFile.h"
#include "app/ProgramHome.h"
#include "app/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qint64 kMaxSpoolFile = qint64(512) << 20; // far beyond a full radio's export

// A missing key or a value of another type gives an empty text, which is how FromJson notices a
// missing required field.
QString Text(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

// A missing key, a JSON number or a text that is no number gives 0. As text, 9007199254740993
// comes back exactly; as a double it would be 9007199254740992.
uint64_t Number(const QJsonObject& o, const char* key) {
    // Sizes are written as texts: a JSON number is a double and loses digits above 2^53.
    return o.value(QLatin1String(key)).toString().toULongLong();
}

} // namespace

ArchiveSpool::ArchiveSpool(const QString& programDir)
    : m_dir(QDir(ProgramHome::DataDirFor(programDir)).filePath(QStringLiteral("archive-pending"))) {
}

QByteArray ArchiveSpool::ToJson(const ArchiveExport& e) {
    QJsonArray recordings;
    for (const ArchiveRecording& r : e.recordings)
        recordings.append(QJsonObject{{"folder", r.folder},
                                      {"timeName", r.timeName},
                                      {"text", r.text},
                                      {"duration", r.duration},
                                      {"direction", r.direction},
                                      {"callType", r.callType},
                                      {"destination", r.destination},
                                      {"source", r.source},
                                      {"path", r.path},
                                      {"size", QString::number(r.size)},
                                      {"sha256", r.sha256}});
    const QJsonObject o{{"format", "quorvane-archive-export"},
                        {"uid", e.uid},
                        {"radio", QJsonObject{{"deviceId", e.radio.deviceId},
                                              {"family", e.radio.family},
                                              {"model", e.radio.model},
                                              {"serial", e.radio.serial},
                                              {"mcu", e.radio.mcu},
                                              {"radioId", e.radio.radioId}}},
                        {"osUser", e.actor.osUser},
                        {"host", e.actor.host},
                        {"programVersion", e.actor.programVersion},
                        {"startedAt", e.startedAt},
                        {"endedAt", e.endedAt},
                        {"via", e.via},
                        {"outcome", ArchiveExport::OutcomeText(e.outcome)},
                        {"listed", QString::number(e.listed)},
                        {"directory", e.directory},
                        {"recordings", recordings}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool ArchiveSpool::FromJson(const QByteArray& json, ArchiveExport& e) {
    // Malformed JSON gives a null document and so an empty object, which the format test below
    // refuses.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonObject o = doc.object();
    if (Text(o, "format") != QLatin1String("quorvane-archive-export") || Text(o, "uid").isEmpty())
        return false;
    const auto outcome = ArchiveExport::OutcomeFrom(Text(o, "outcome"));
    if (!outcome)
        return false;
    // Clears what the caller's object held, since the recordings below are appended. A file
    // refused before this point leaves e untouched; one refused for a missing deviceId leaves it
    // partly filled.
    e = {};
    e.uid = Text(o, "uid");
    const QJsonObject radio = o.value(QLatin1String("radio")).toObject();
    e.radio = {Text(radio, "deviceId"), Text(radio, "family"), Text(radio, "model"),
               Text(radio, "serial"),   Text(radio, "mcu"),    Text(radio, "radioId")};
    if (e.radio.deviceId.isEmpty())
        return false;
    e.actor = {Text(o, "osUser"), Text(o, "host"), Text(o, "programVersion")};
    e.startedAt = Text(o, "startedAt");
    e.endedAt = Text(o, "endedAt");
    e.via = Text(o, "via");
    e.outcome = *outcome;
    e.listed = Number(o, "listed");
    e.directory = Text(o, "directory");
    // A missing list reads as an export without recordings. The values go in by position, so their
    // order has to follow the members of ArchiveRecording.
    for (const QJsonValue& v : o.value(QLatin1String("recordings")).toArray()) {
        const QJsonObject r = v.toObject();
        e.recordings.push_back({Text(r, "folder"), Text(r, "timeName"), Text(r, "text"),
                                Text(r, "duration"), r.value(QLatin1String("direction")).toInt(),
                                r.value(QLatin1String("callType")).toInt(), Text(r, "destination"),
                                Text(r, "source"), Text(r, "path"), Number(r, "size"),
                                Text(r, "sha256")});
    }
    return true;
}

bool ArchiveSpool::Put(const ArchiveExport& exported, QString* file, QString* error) const {
    if (!QDir().mkpath(m_dir)) {
        if (error)
            *error = QStringLiteral("cannot create the directory %1").arg(m_dir);
        return false;
    }
    // Named by the time it ended, so the waiting exports go in in the order they were made.
    QString stamp = exported.endedAt;
    // A time ending in T12:30:45.123Z becomes T123045123Z: Windows allows no colons in file names,
    // and texts of equal width sort as the times do. The uid keeps two exports that ended in the
    // same millisecond apart.
    stamp.remove(QLatin1Char(':')).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    const QString path =
        QDir(m_dir).filePath(QStringLiteral("%1-%2.json").arg(stamp, exported.uid));
    // Set before the write, so the caller has the path even when writing fails.
    if (file)
        *file = path;
    return AtomicFile::WriteWhole(path, ToJson(exported), error);
}

// A file that could not be deleted shows up in Pending again; indexing it a second time adds
// nothing, because its uid is already known. rmdir fails while other files wait, and Put makes the
// folder again when it is needed.
void ArchiveSpool::Remove(const QString& file) const {
    QFile::remove(file);
    // An empty spool leaves no folder behind among the program's files.
    QDir().rmdir(m_dir);
}

QStringList ArchiveSpool::Pending() const {
    QStringList files;
    const QDir dir(m_dir);
    for (const QString& name :
         dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// False covers an unreadable file as well as one that FromJson refuses; either way the file stays
// where it is.
bool ArchiveSpool::Read(const QString& file, ArchiveExport& exported) {
    QByteArray bytes;
    return ReadRegularFile(file, kMaxSpoolFile, bytes) && FromJson(bytes, exported);
}
