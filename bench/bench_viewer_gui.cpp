// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer windows on a 64 MiB file: the hex view opened and painted, a jump to its end
// and a page down, each until painted; the text view of a 64 MiB text opened (its line
// index made) and painted. Compare with bench_viewer, which makes the same screens of lines
// without a window, and with its WholeDump, what a view that built everything would pay.
#include "inspection/FileViewer.h"
#include "shell/CPopupViewerDlg.h"
#include "shell/CPopupViewerTxtDlg.h"
#include "shell/DosTextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr uint64_t kFileSize = uint64_t{64} << 20;

// A program-like mix of bytes, made once.
const qm::FileView& BigBinary() {
    static const qm::FileView view = [] {
        std::string data(kFileSize, '\0');
        uint32_t state = 35;
        for (uint64_t i = 0; i < kFileSize; ++i) {
            state = state * 1664525u + 1013904223u;
            data[i] = i / 4096 % 2 ? static_cast<char>(state >> 24)
                                   : "Copyright 1993 Some Company. "[i % 29];
        }
        data[0] = '\x01';
        return qm::FileView("BIG.BIN", std::move(data));
    }();
    return view;
}

// 64 MiB of lines of 60 to 90 characters.
const std::string& BigText() {
    static const std::string text = [] {
        std::string t;
        t.reserve(kFileSize + 128);
        for (uint64_t line = 0; t.size() < kFileSize; ++line)
            t.append(60 + line % 31, static_cast<char>('a' + line % 26)).append("\r\n");
        return t;
    }();
    return text;
}

// Lets the window catch up and paints its view now.
void Settle(qm::DosTextView* view) {
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

void BM_HexViewOpenAndPaint(benchmark::State& state) {
    const qm::FileView& view = BigBinary();
    for (auto _ : state) {
        qm::CPopupViewerDlg dialog(view);
        dialog.show();
        Settle(dialog.dumpView());
        dialog.hide();
    }
}
BENCHMARK(BM_HexViewOpenAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HexViewJumpToEndAndPageUp(benchmark::State& state) {
    qm::CPopupViewerDlg dialog(BigBinary());
    dialog.show();
    qm::DosTextView* dump = dialog.dumpView();
    Settle(dump);
    for (auto _ : state) {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(dump, &end);
        dump->viewport()->repaint();
        QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
        QApplication::sendEvent(dump, &pageUp);
        dump->viewport()->repaint();
    }
}
BENCHMARK(BM_HexViewJumpToEndAndPageUp)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TextViewOpenAndPaint(benchmark::State& state) {
    const std::string& text = BigText();
    for (auto _ : state) {
        qm::CPopupViewerTxtDlg dialog("BIG.TXT", text);
        dialog.show();
        Settle(dialog.textView());
        dialog.hide();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextViewOpenAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
