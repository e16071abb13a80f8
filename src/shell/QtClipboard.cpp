// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtClipboard.h"

#include "shell/QtText.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qm {

std::string QtClipboard::GetText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A null clipboard reads as an empty text.
    return clipboard ? ToStdString(clipboard->text()) : std::string();
}

void QtClipboard::SetText(const std::string& text) {
    // With no clipboard the text is dropped. ToQString falls back to Latin-1 for bytes that are
    // not UTF-8.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(ToQString(text));
}

} // namespace qm
