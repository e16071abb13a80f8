// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtSettingsStore.h"

#include "util/StringUtil.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace qm {

namespace {

// Texts are bytes: valid UTF-8 is kept readable, anything else as a byte array.
QVariant TextToVariant(const std::string& text) {
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    QString decoded = QString::fromUtf8(bytes);
    // Decoding and encoding again gives back the same bytes only when they were valid UTF-8. A
    // lone 0xE9 decodes to a replacement character whose UTF-8 is EF BF BD, so that text is stored
    // as a byte array instead.
    if (decoded.toUtf8() == bytes)
        return decoded;
    return bytes;
}

std::string VariantToText(const QVariant& value) {
    // A byte array written by TextToVariant comes back byte for byte. Any other value is read as a
    // string and encoded as UTF-8.
    QByteArray bytes =
        value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString RecordKey(const std::string& section, const std::string& entry) {
    // QSettings reads '/' as a group separator, so binary records sit under their section, apart
    // from the top-level text values.
    return QString::fromStdString(section) + '/' + QString::fromStdString(entry);
}

} // namespace

QtSettingsStore::QtSettingsStore()
    : settings_(
          std::make_unique<QSettings>(QStringLiteral("Quillmark"), QStringLiteral("Quillmark"))) {}

QtSettingsStore::QtSettingsStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QtSettingsStore::~QtSettingsStore() = default;

bool QtSettingsStore::Open(bool create) {
    settings_->sync(); // pick up what was written since
    values_.clear();
    open_ = false;
    // When creating, the store only has to be writable. When not creating, it must already hold
    // some key, nested ones included, or Open fails and the store stays closed with no values.
    if (create ? !settings_->isWritable() : settings_->allKeys().isEmpty())
        return false;
    // childKeys lists only the top-level keys, so records under sections never enter values_.
    for (const QString& key : settings_->childKeys()) {
        std::string name = key.toStdString();
        // When two stored names differ only in case, the one that comes later in childKeys wins
        // the lower-case slot.
        values_[ToLower(name)] = {name, VariantToText(settings_->value(key))};
    }
    open_ = true;
    return true;
}

void QtSettingsStore::Set(const std::string& name, const std::string& text) {
    // Set before Open, or after Close, changes nothing.
    if (!open_)
        return;
    // A name already stored in another spelling keeps that spelling.
    auto [it, added] = values_.try_emplace(ToLower(name), name, text);
    // An existing entry keeps its stored name and only its text changes. With "Width" stored,
    // Set("width", "5") writes under "Width".
    if (!added)
        it->second.second = text;
    // Close's sync flushes the new value to the file.
    settings_->setValue(QString::fromStdString(it->second.first), TextToVariant(text));
}

void QtSettingsStore::Close() {
    if (open_)
        settings_->sync();
    // Once closed, Lookup finds nothing until Open reads the values again.
    open_ = false;
    values_.clear();
}

std::optional<std::string> QtSettingsStore::Lookup(const std::string& name) const {
    auto it = values_.find(ToLower(name));
    if (it == values_.end())
        return std::nullopt;
    // Lookup answers from the values read at Open plus later Sets only. Values written elsewhere
    // show up after the next Open.
    return it->second.second;
}

std::optional<Bytes> QtSettingsStore::GetBinary(const std::string& section,
                                                const std::string& entry) {
    // Binary records are read straight from QSettings whether or not the store is open. The sync
    // picks up writes made since.
    settings_->sync();
    QString key = RecordKey(section, entry);
    // A missing record gives nullopt, while a stored empty record gives an empty Bytes.
    if (!settings_->contains(key))
        return std::nullopt;
    QByteArray bytes = settings_->value(key).toByteArray();
    return Bytes(bytes.begin(), bytes.end());
}

void QtSettingsStore::WriteBinary(const std::string& section, const std::string& entry,
                                  const Bytes& bytes) {
    settings_->setValue(RecordKey(section, entry),
                        QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size())));
    // The record is flushed at once, so it does not wait for Close.
    settings_->sync();
}

} // namespace qm
