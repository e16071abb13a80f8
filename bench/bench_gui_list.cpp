// SPDX-License-Identifier: GPL-3.0-or-later
// The zip list of the window with 100,000 rows: filling it, sorting it by a heading,
// selecting every row and rewriting every row's cells, each until the view has caught up
// and painted. Compare with bench_lists, which does the same to the store alone.
#include "platform/ListControl.h"
#include "platform/ListText.h"
#include "shell/ColourListCtrl.h"
#include "util/StringUtil.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void Fill(qm::ListControl& list, int rows) {
    for (int i = 0; i < rows; ++i) {
        unsigned mix = static_cast<unsigned>(i) * 2654435761u;
        list.AddItem({"0x000000", qm::StrFormat("Game %08x.zip", mix),
                      qm::StrFormat("Name%u", mix % 977), qm::StrFormat("%u", mix % 120), "10", "0",
                      "1"});
    }
}

// A shown zip list attached to its store.
struct Window {
    Window() {
        list.SetHeadings(qm::kZipListColumns);
        view.Attach(list);
        view.resize(700, 600);
        view.show();
        QCoreApplication::processEvents();
    }
    // Lets the view catch up and paint, as the event loop would after a command.
    void Settle() {
        view.Flush();
        view.viewport()->repaint();
        QCoreApplication::processEvents();
    }

    qm::ListControl list;
    qm::ColourListCtrl view;
};

// The same work on a store no view follows, as the baseline of the ratios.
void BM_StoreFillList(benchmark::State& state) {
    qm::ListControl list;
    list.SetHeadings(qm::kZipListColumns);
    for (auto _ : state) {
        list.DeleteAllItems();
        Fill(list, static_cast<int>(state.range(0)));
    }
}
BENCHMARK(BM_StoreFillList)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StoreSortList(benchmark::State& state) {
    qm::ListControl list;
    list.SetHeadings(qm::kZipListColumns);
    Fill(list, static_cast<int>(state.range(0)));
    list.SelectAll();
    int column = 1;
    for (auto _ : state) {
        list.ClickHeading(column);
        column = column == 1 ? 3 : 1;
    }
}
BENCHMARK(BM_StoreSortList)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GuiFillList(benchmark::State& state) {
    Window window;
    for (auto _ : state) {
        window.list.DeleteAllItems();
        Fill(window.list, static_cast<int>(state.range(0)));
        window.Settle();
    }
}
BENCHMARK(BM_GuiFillList)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GuiSortList(benchmark::State& state) {
    Window window;
    Fill(window.list, static_cast<int>(state.range(0)));
    window.Settle();
    window.view.selectAll();
    int column = 1;
    for (auto _ : state) {
        // Alternate text and number columns so each run starts from another order.
        window.list.ClickHeading(column);
        window.Settle();
        column = column == 1 ? 3 : 1;
    }
}
BENCHMARK(BM_GuiSortList)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GuiSelectAll(benchmark::State& state) {
    Window window;
    Fill(window.list, static_cast<int>(state.range(0)));
    window.Settle();
    for (auto _ : state) {
        window.view.selectAll(); // Ctrl+A: every row lands in the store
        window.Settle();
        window.view.clearSelection();
        window.Settle();
    }
}
BENCHMARK(BM_GuiSelectAll)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GuiRewriteRows(benchmark::State& state) {
    Window window;
    int rows = static_cast<int>(state.range(0));
    Fill(window.list, rows);
    window.Settle();
    for (auto _ : state) {
        // What a scan of every row writes: candidate, score, counts and colour.
        for (int row = 0; row < rows; ++row) {
            window.list.SetItemText(row, 2, "Some Game (1990).zip");
            window.list.SetItemText(row, 3, "87");
            window.list.SetItemText(row, 0, "0x009900");
        }
        window.Settle();
    }
}
BENCHMARK(BM_GuiRewriteRows)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
