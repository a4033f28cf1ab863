#include "settings/QSettingsValueStore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

#include <limits>

namespace vellory {

namespace {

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

// QSettings opens its file, and the lock file it saves under, with a blocking open: a pipe
// there would hang it forever, and so would a directory where the lock file belongs.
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

} // namespace

QSettingsValueStore::QSettingsValueStore() = default;

QSettingsValueStore::~QSettingsValueStore() {
    Close();
}

bool QSettingsValueStore::OpenExisting() {
    Close();
    const QString path = SettingsFilePath();
    // Checked first so that a store that is absent is not created: QSettings writes nothing
    // for an object that was only read.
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
    if (!IsRegularFileOrAbsent(path) || !IsRegularFileOrAbsent(path + QStringLiteral(".lock"))) {
        return false;
    }
    auto settings = std::make_unique<QSettings>(path, QSettings::NativeFormat);
    switch (settings->status()) {
    case QSettings::NoError:
        break;
    case QSettings::FormatError:
        // A file that is not a settings file loads as absent; writing replaces it by a new one
        // rather than carry over whatever QSettings made of its content.
        settings->clear();
        break;
    case QSettings::AccessError:
        return false;
    }
    settings->setAtomicSyncRequired(true);
    settings_ = std::move(settings);
    return true;
}

std::optional<std::uint32_t> QSettingsValueStore::ReadNumber(std::string_view name) {
    if (!settings_) {
        return std::nullopt;
    }
    // A number read from the file arrives as its text; one that QSettings still holds from a
    // write in this process arrives as the number it was given.
    const QVariant value = settings_->value(Key(name));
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

std::optional<std::string> QSettingsValueStore::ReadText(std::string_view name) {
    if (!settings_) {
        return std::nullopt;
    }
    const QVariant value = settings_->value(Key(name));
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

void QSettingsValueStore::WriteNumber(std::string_view name, std::uint32_t value) {
    if (settings_) {
        settings_->setValue(Key(name), QVariant::fromValue(static_cast<uint>(value)));
    }
}

void QSettingsValueStore::WriteText(std::string_view name, std::string_view text) {
    if (!settings_) {
        return;
    }
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    const QString asText = QString::fromUtf8(bytes);
    if (asText.toUtf8() == bytes) {
        settings_->setValue(Key(name), asText);
    } else {
        // Not UTF-8: as text it would come back with replacement characters.
        settings_->setValue(Key(name), bytes);
    }
}

void QSettingsValueStore::Close() {
    if (settings_) {
        settings_->sync();
        settings_.reset();
    }
}

} // namespace vellory
