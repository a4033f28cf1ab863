#include "settings/QSettingsValueStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryFile>
#include <QVariant>

#include <cstdio>
#include <limits>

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

// The settings file and its lock file are opened with a blocking open: a pipe there would hang
// QSettings forever, and so would a directory where the lock file belongs.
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

// QSettings answers a read from what it last read of a file while the file's size and time,
// to the millisecond, are unchanged: a save of the same size within the millisecond of the one
// before (IgnoreRegistry 0 and 1, on a fast disk) would go unseen by a later read in this
// process. So each save's file time lies past the time of the file it replaces.
void MoveTimePast(const QString& path, const QDateTime& previous) {
    if (QFileInfo(path).lastModified() > previous) {
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        file.setFileTime(previous.addMSecs(1), QFileDevice::FileModificationTime);
    }
}

} // namespace

QSettingsValueStore::QSettingsValueStore() = default;

QSettingsValueStore::~QSettingsValueStore() {
    Close();
}

bool QSettingsValueStore::OpenExisting() {
    Close();
    const QString path = SettingsFilePath();
    // Checked first so that an absent store is not created: QSettings writes nothing for an
    // object that was only read.
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    auto settings = std::make_unique<QSettings>(path, QSettings::NativeFormat);
    if (settings->status() != QSettings::NoError) {
        return false; // unreadable, or not a settings file
    }
    settings_ = std::move(settings);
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
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    auto settings = std::make_unique<QSettings>(target, QSettings::NativeFormat);
    if (settings->status() == QSettings::AccessError) {
        return false;
    }
    // A file that is not a settings file loads as absent; saving replaces it by a new one
    // rather than carry over whatever QSettings made of it.
    keepFound_ = settings->status() == QSettings::NoError;
    settings_ = std::move(settings);
    lock_ = std::move(lock);
    return true;
}

std::optional<std::uint32_t> QSettingsValueStore::ReadNumber(std::string_view name) {
    if (const auto found = written_.find(name); found != written_.end()) {
        const auto* number = std::get_if<std::uint32_t>(&found->second);
        return number ? std::optional(*number) : std::nullopt;
    }
    return settings_ && keepFound_ ? NumberOf(settings_->value(Key(name))) : std::nullopt;
}

std::optional<std::string> QSettingsValueStore::ReadText(std::string_view name) {
    if (const auto found = written_.find(name); found != written_.end()) {
        const auto* text = std::get_if<std::string>(&found->second);
        return text ? std::optional(*text) : std::nullopt;
    }
    return settings_ && keepFound_ ? TextOf(settings_->value(Key(name))) : std::nullopt;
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
    settings_.reset();
    lock_.reset();
    written_.clear();
    keepFound_ = true;
}

// QSettings saves through a temporary file and a rename, but Qt 6.4 renames a file cut short
// when a write fails part way (QSaveFile misses a short write, as under a file size limit). So
// the new content goes to a file of its own, is read back under a name QSettings has not seen
// (else it answers from what it holds in memory), and only then replaces the settings file.
void QSettingsValueStore::Publish() {
    const QString path = settings_->fileName();
    QVariantMap content;
    if (keepFound_) {
        for (const QString& key : settings_->allKeys()) {
            content.insert(key, settings_->value(key));
        }
    }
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
    if (whole && QFileInfo(path).isFile()) {
        QFile::setPermissions(check, QFileInfo(path).permissions());
        MoveTimePast(check, QFileInfo(path).lastModified());
    }
    if (!whole || !Rename(check, path)) {
        QFile::remove(saved);
        QFile::remove(check);
    }
}

} // namespace vellory
