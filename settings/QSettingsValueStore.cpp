#include "settings/QSettingsValueStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

// Another save holds the lock for milliseconds; a lock held longer belongs to a process that
// hangs, and waiting for it must not hang this one.
constexpr int kLockWaitMs = 5000;

// The file QSettings(NativeFormat, UserScope, "Ostrelle", "Vellory") uses, found afresh for
// every operation. That constructor is not used itself: it fixes its folder once per process,
// and it also reads the organisation's and the system's fallback files, which are no part of
// this user's store.
QString SettingsFilePath() {
    const QString configHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir::cleanPath(
        QDir(configHome).absoluteFilePath(QStringLiteral("Ostrelle/Vellory.conf")));
}

// The lock file is opened with a blocking open: a pipe there would hang QLockFile forever, and
// so would a directory where it belongs.
bool IsRegularFileOrAbsent(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() || (!info.exists() && !info.isSymLink());
}

QString Key(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::optional<std::uint32_t> InRange(long long value) {
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> InRange(unsigned long long value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Plain decimal digits only: no sign, no spaces, no hexadecimal.
std::optional<std::uint32_t> ParseNumber(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return ok ? InRange(static_cast<unsigned long long>(value)) : std::nullopt;
}

std::optional<std::uint32_t> NumberOf(const QVariant& value) {
    // A number read from the file arrives as its text; one that QSettings still holds from a
    // write in this process arrives as the number it was given.
    switch (value.typeId()) {
    case QMetaType::QString:
        return ParseNumber(value.toString());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return InRange(static_cast<long long>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return InRange(static_cast<unsigned long long>(value.toULongLong()));
    default:
        return std::nullopt;
    }
}

std::optional<std::string> TextOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        return value.toByteArray().toStdString();
    default:
        // Missing, a number written as such, or a list (unquoted commas in a hand-made file).
        return std::nullopt;
    }
}

QVariant ToVariant(std::uint32_t number) {
    return QVariant::fromValue(static_cast<uint>(number));
}

QVariant ToVariant(const std::string& text) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    const QString asText = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 would come back as text with replacement characters.
    return asText.toUtf8() == bytes ? QVariant(asText) : QVariant(bytes);
}

// A new empty file of a name no other file has, beside `path`; empty when none can be made.
QString NewFileBeside(const QString& path) {
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    return file.open() ? file.fileName() : QString();
}

enum class Kind { Absent, Settings, NotSettings, Unreadable };

// What QSettings makes of `bytes`, parsed from a new file made from `scratchTemplate`: under a
// name QSettings has not seen, it parses rather than answers from memory, and so reports a
// format error every time.
Kind Parse(const QByteArray& bytes, const QString& scratchTemplate, QVariantMap& values) {
    QTemporaryFile copy(scratchTemplate);
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        return Kind::Unreadable;
    }
    copy.close();
    const QSettings parsed(copy.fileName(), QSettings::NativeFormat);
    switch (parsed.status()) {
    case QSettings::NoError:
        break;
    case QSettings::FormatError:
        return Kind::NotSettings;
    default:
        return Kind::Unreadable;
    }
    for (const QString& key : parsed.allKeys()) {
        values.insert(key, parsed.value(key));
    }
    return Kind::Settings;
}

// Reads the file at `path` into `values` where it is a settings file. Opened without blocking
// and checked before it is read: a pipe or a device put in the file's place would hang a plain
// open or read.
Kind ReadSettingsFile(const QString& path, const QString& scratchTemplate, QVariantMap& values) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? Kind::Absent : Kind::Unreadable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Kind::Unreadable;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Kind::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return Kind::Unreadable;
    }
    return Parse(bytes, scratchTemplate, values);
}

bool Rename(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool SameValue(const QVariant& read, const QVariant& written) {
    return read == written || (read.typeId() == QMetaType::QString &&
                               written.canConvert<QString>() && read == written.toString());
}

// Whether `path`, read by a QSettings object that has never seen this name, holds exactly
// `content`.
bool Holds(const QString& path, const QVariantMap& content) {
    const QSettings file(path, QSettings::NativeFormat);
    if (file.status() != QSettings::NoError || file.allKeys().size() != content.size()) {
        return false;
    }
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        if (!SameValue(file.value(it.key()), it.value())) {
            return false;
        }
    }
    return true;
}

} // namespace

struct QSettingsValueStore::Found {
    QString path;       // the file a save replaces: the settings file, or the target of its link
    QVariantMap values; // empty where the file is absent or no settings file
};

QSettingsValueStore::QSettingsValueStore() = default;

QSettingsValueStore::~QSettingsValueStore() {
    Close();
}

bool QSettingsValueStore::OpenExisting() {
    Close();
    const QString path = SettingsFilePath();
    auto found = std::make_unique<Found>();
    // The copy goes elsewhere so that loading never writes beside the settings file.
    const QString scratch = QDir(QDir::tempPath()).filePath(QStringLiteral("Vellory.conf.XXXXXX"));
    if (ReadSettingsFile(path, scratch, found->values) != Kind::Settings) {
        return false; // absent, unreadable, or not a settings file
    }
    found->path = path;
    found_ = std::move(found);
    return true;
}

bool QSettingsValueStore::OpenOrCreate() {
    Close();
    const QString path = SettingsFilePath();
    const QString lockPath = path + QStringLiteral(".lock");
    if (!IsRegularFileOrAbsent(path) || !IsRegularFileOrAbsent(lockPath) ||
        !QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    if (!lock->tryLock(kLockWaitMs)) {
        return false;
    }
    // A settings file linked from elsewhere stays a link: the new content goes to its target.
    const QFileInfo info(path);
    auto found = std::make_unique<Found>();
    found->path = info.isSymLink() ? info.canonicalFilePath() : path;
    const Kind kind =
        ReadSettingsFile(found->path, found->path + QStringLiteral(".XXXXXX"), found->values);
    // A file that is not a settings file loads as absent; saving replaces it by a new one
    // rather than carry over whatever QSettings made of it. One that cannot be read is left
    // alone: replacing it would lose values it may hold.
    if (kind == Kind::Unreadable) {
        return false;
    }
    found_ = std::move(found);
    lock_ = std::move(lock);
    return true;
}

std::optional<std::uint32_t> QSettingsValueStore::ReadNumber(std::string_view name) {
    if (const auto found = written_.find(name); found != written_.end()) {
        const auto* number = std::get_if<std::uint32_t>(&found->second);
        return number ? std::optional(*number) : std::nullopt;
    }
    return found_ ? NumberOf(found_->values.value(Key(name))) : std::nullopt;
}

std::optional<std::string> QSettingsValueStore::ReadText(std::string_view name) {
    if (const auto found = written_.find(name); found != written_.end()) {
        const auto* text = std::get_if<std::string>(&found->second);
        return text ? std::optional(*text) : std::nullopt;
    }
    return found_ ? TextOf(found_->values.value(Key(name))) : std::nullopt;
}

void QSettingsValueStore::WriteNumber(std::string_view name, std::uint32_t value) {
    if (lock_) {
        written_.insert_or_assign(std::string(name), value);
    }
}

void QSettingsValueStore::WriteText(std::string_view name, std::string_view text) {
    if (lock_) {
        written_.insert_or_assign(std::string(name), std::string(text));
    }
}

void QSettingsValueStore::Close() {
    if (lock_ && !written_.empty()) {
        Publish();
    }
    found_.reset();
    lock_.reset();
    written_.clear();
}

// QSettings saves through a temporary file and a rename, but Qt 6.4 renames a file cut short
// when a write fails part way (QSaveFile misses a short write, as under a file size limit). So
// the new content goes to a file of its own, is read back under a name QSettings has not seen
// (else it answers from what it holds in memory), and only then replaces the settings file.
void QSettingsValueStore::Publish() {
    const QString& path = found_->path;
    QVariantMap content = found_->values;
    for (const auto& [name, value] : written_) {
        content.insert(Key(name), std::visit([](const auto& v) { return ToVariant(v); }, value));
    }

    const QString saved = NewFileBeside(path);
    const QString check = NewFileBeside(path);
    bool whole = !saved.isEmpty() && !check.isEmpty();
    if (whole) {
        QSettings file(saved, QSettings::NativeFormat);
        for (auto it = content.cbegin(); it != content.cend(); ++it) {
            file.setValue(it.key(), it.value());
        }
        file.sync();
        whole = file.status() == QSettings::NoError;
    }
    whole = whole && Rename(saved, check) && Holds(check, content);
    // The replacement keeps the file's mode as it is: QFileInfo::permissions() would mix in what
    // this process may do with the file (root may write anything, so 0444 became 0644).
    struct stat old {};
    if (whole && ::stat(QFile::encodeName(path).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::chmod(QFile::encodeName(check).constData(), old.st_mode & 07777);
    }
    if (!whole || !Rename(check, path)) {
        QFile::remove(saved);
        QFile::remove(check);
    }
}

} // namespace vellory
