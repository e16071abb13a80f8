// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtText.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace qm {

namespace {
// A byte order mark at the start of a name is part of it, shown and kept.
constexpr QStringDecoder::Flags kDecoderFlags =
    QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
} // namespace

QString ToQString(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, kDecoderFlags);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string ToStdString(const QString& text) {
    return text.toStdString();
}

std::string EditedBytes(const std::string& original, const QString& edited) {
    const QString shown = ToQString(original);
    QStringDecoder utf8(QStringDecoder::Utf8, kDecoderFlags);
    const QString decoded =
        utf8.decode(QByteArrayView(original.data(), qsizetype(original.size())));
    const bool latin1 = utf8.hasError();
    // Where each UTF-16 unit of `shown` begins in `original`; one past the end last.
    std::vector<size_t> offsets(static_cast<size_t>(shown.size()) + 1, original.size());
    size_t at = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        offsets[static_cast<size_t>(i)] = at;
        const char16_t unit = shown[i].unicode();
        if (latin1)
            at += 1;
        else if (QChar::isHighSurrogate(unit))
            at += 4; // with its low half, which no cut below separates from it
        else if (!QChar::isLowSurrogate(unit))
            at += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    if (at != original.size()) // not the text it was shown as: nothing to keep
        return edited.toStdString();

    // The unchanged start and end, never cutting a surrogate pair.
    qsizetype prefix = 0;
    const qsizetype most = std::min(shown.size(), edited.size());
    while (prefix < most && shown[prefix] == edited[prefix])
        ++prefix;
    if (prefix > 0 && shown[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    while (suffix < most - prefix &&
           shown[shown.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && shown[shown.size() - suffix].isLowSurrogate())
        --suffix;

    const QString typed = edited.mid(prefix, edited.size() - prefix - suffix);
    bool fitsLatin1 = latin1;
    for (QChar c : typed)
        fitsLatin1 = fitsLatin1 && c.unicode() < 0x100;
    const QByteArray middle = fitsLatin1 ? typed.toLatin1() : typed.toUtf8();
    std::string bytes = original.substr(0, offsets[static_cast<size_t>(prefix)]);
    bytes.append(middle.constData(), static_cast<size_t>(middle.size()));
    bytes.append(original, offsets[static_cast<size_t>(shown.size() - suffix)], std::string::npos);
    return bytes;
}

QString ToDisplayText(const std::string& bytes) {
    QString text = ToQString(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString PathToQString(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
}

std::string PathFromQString(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace qm
