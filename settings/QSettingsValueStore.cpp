#include "settings/QSettingsValueStore.h"

#include "files/ConfigFolder.h"
#include "files/FileReplacement.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QTemporaryFile>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellory {

namespace {

// Another save holds the lock for milliseconds; a lock held longer belongs to a process that
// hangs, and waiting for it must not hang this one.
constexpr int kLockWaitMs = 5000;

// The program writes a few hundred bytes; a file of more is no settings file. Reading one of
// any size would cost its size in memory (several times over, as QSettings parses it) at every
// start.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// Not settings only: the settings file and the saved source are the user's own.
constexpr mode_t kNewFileMode = 0600;

// The file QSettings(NativeFormat, UserScope, "Ostrelle", "Vellory") uses where the configuration
// folder is given absolutely, found afresh for every operation, in the folder every per-user file
// of the program uses (UserConfigFolder). That constructor is not used itself: it fixes its
// folder once per process, honours a relative XDG_CONFIG_HOME, and also reads the organisation's
// and the system's fallback files, which are no part of this user's store. Empty when the user
// has no configuration folder.
std::string SettingsFilePath() {
    const std::string folder = UserConfigFolder();
    return folder.empty() ? std::string() : folder + "/Ostrelle/Vellory.conf";
}

QString ToQString(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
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

enum class Kind { Absent, Settings, NotSettings, Unreadable };

// What QSettings makes of `bytes`. QSettings parses files only, and remembers each file it has
// parsed by its name: it parses it again only where the file's size or modification time has
// changed, and otherwise answers from memory and reports no format error. So the bytes go to an
// anonymous file in memory (no temporary folder is needed, nor written), named through
// /proc/self/fd, with a modification time that no earlier parse in this process has seen.
Kind Parse(const QByteArray& bytes, QVariantMap& values) {
    const int fd = ::memfd_create("Vellory.conf", MFD_CLOEXEC);
    if (fd < 0) {
        return Kind::Unreadable;
    }
    static std::atomic<long long> parses{0};
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(++parses), 0}};
    Kind kind = Kind::Unreadable;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        done += written;
    }
    if (done == bytes.size() && ::futimens(fd, times) == 0) {
        const QSettings parsed(QStringLiteral("/proc/self/fd/%1").arg(fd), QSettings::NativeFormat);
        switch (parsed.status()) {
        case QSettings::NoError:
            for (const QString& key : parsed.allKeys()) {
                values.insert(key, parsed.value(key));
            }
            kind = Kind::Settings;
            break;
        case QSettings::FormatError:
            kind = Kind::NotSettings;
            break;
        default:
            break;
        }
    }
    ::close(fd);
    return kind;
}

// Reads the file at `path` into `values` where it is a settings file. A file this process
// cannot open for writing is read-only to it: like a registry key that cannot be opened with
// full access, it counts as absent for loading and is never replaced, so it is Unreadable here.
// Opened without blocking and checked before it is read: a pipe or a device put in the file's
// place would hang a plain open or read.
Kind ReadSettingsFile(const std::string& path, QVariantMap& values) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? Kind::Absent : Kind::Unreadable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Kind::Unreadable;
    }
    if (info.st_size > kMaxSettingsBytes) {
        ::close(fd);
        return Kind::NotSettings;
    }
    // One byte more than the limit tells a file that grew since.
    QByteArray bytes(kMaxSettingsBytes + 1, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got =
            ::read(fd, bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return Kind::Unreadable;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    ::close(fd);
    if (filled > kMaxSettingsBytes) {
        return Kind::NotSettings;
    }
    bytes.truncate(filled);
    return Parse(bytes, values);
}

// The text QSettings writes for `content`. QSettings writes files only, and takes a lock file
// beside the one it writes: so it writes a scratch file beside the settings file (removed again
// at once), where the save is about to write anyway.
std::optional<QByteArray> Serialize(const QVariantMap& content, const QString& besidePath) {
    QTemporaryFile scratch(besidePath + QStringLiteral(".XXXXXX"));
    if (!scratch.open()) {
        return std::nullopt;
    }
    scratch.close();
    {
        QSettings file(scratch.fileName(), QSettings::NativeFormat);
        for (auto it = content.cbegin(); it != content.cend(); ++it) {
            file.setValue(it.key(), it.value());
        }
        file.sync();
        if (file.status() != QSettings::NoError) {
            return std::nullopt;
        }
    }
    QFile written(scratch.fileName());
    if (!written.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = written.readAll();
    if (written.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

bool SameValue(const QVariant& read, const QVariant& written) {
    return read == written || (read.typeId() == QMetaType::QString &&
                               written.canConvert<QString>() && read == written.toString());
}

} // namespace

struct QSettingsValueStore::Found {
    std::string path;   // the settings file; a link there stays a link, its target replaced
    QVariantMap values; // empty where the file is absent or no settings file
};

QSettingsValueStore::QSettingsValueStore() = default;

QSettingsValueStore::~QSettingsValueStore() {
    Close();
}

bool QSettingsValueStore::OpenExisting() {
    Close();
    auto found = std::make_unique<Found>();
    found->path = SettingsFilePath();
    if (found->path.empty() || ReadSettingsFile(found->path, found->values) != Kind::Settings) {
        return false; // absent, read-only, unreadable, or not a settings file
    }
    found_ = std::move(found);
    return true;
}

bool QSettingsValueStore::OpenOrCreate() {
    Close();
    auto found = std::make_unique<Found>();
    found->path = SettingsFilePath();
    const QString path = ToQString(found->path);
    const QString lockPath = path + QStringLiteral(".lock");
    if (found->path.empty() || !IsRegularFileOrAbsent(path) || !IsRegularFileOrAbsent(lockPath) ||
        !QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    if (!lock->tryLock(kLockWaitMs)) {
        return false;
    }
    // A file that is not a settings file loads as absent; saving replaces it by a new one
    // rather than carry over whatever QSettings made of it. One that cannot be read, or may not
    // be written, is left alone: replacing it would lose values it may hold, or overrule the
    // user who made it read-only.
    if (ReadSettingsFile(found->path, found->values) == Kind::Unreadable) {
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

// QSettings writes the text, which is then read back (as a load would read it) before it
// replaces the settings file through the one file replacement of the program: QSettings' own
// save renames a file cut short when a write fails part way (Qt 6.4's QSaveFile misses a short
// write, as under a file size limit). Only the values this program writes are checked: a foreign
// entry that QSettings cannot keep as it found it (a line "=x" comes back as "=@Invalid()")
// must not block every later save.
void QSettingsValueStore::Publish() {
    QVariantMap content = found_->values;
    for (const auto& [name, value] : written_) {
        content.insert(Key(name), std::visit([](const auto& v) { return ToVariant(v); }, value));
    }
    const std::optional<QByteArray> bytes = Serialize(content, ToQString(found_->path));
    QVariantMap check;
    if (!bytes || Parse(*bytes, check) != Kind::Settings) {
        return;
    }
    for (const auto& [name, value] : written_) {
        const QVariant expected = std::visit([](const auto& v) { return ToVariant(v); }, value);
        if (!SameValue(check.value(Key(name)), expected)) {
            return;
        }
    }
    ReplaceFileContents(found_->path, std::string_view(bytes->constData(), bytes->size()),
                        kNewFileMode);
}

} // namespace vellory
