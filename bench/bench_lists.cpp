// SPDX-License-Identifier: GPL-3.0-or-later
// Filling and sorting a list of 100,000 zip rows.
#include "platform/ListControl.h"
#include "util/StringUtil.h"

#include <benchmark/benchmark.h>

namespace {

// Adds `rows` rows whose order is scrambled. The index times 2654435761 wraps modulo 2^32, so
// names do not arrive sorted: row 1 gives "Game 9e3779b1.zip" and the value 1 in the number
// column.
void Fill(qm::ListControl& list, int rows) {
    for (int i = 0; i < rows; ++i) {
        unsigned mix = static_cast<unsigned>(i) * 2654435761u;
        list.AddItem({"0x000000", qm::StrFormat("Game %08x.zip", mix),
                      qm::StrFormat("Name%u", mix % 977), qm::StrFormat("%u", mix % 120), "10", "0",
                      "1"});
    }
}

// Builds a new list on each pass, so each timing includes construction and SetHeadings as well as
// the fill.
void BM_FillZipList(benchmark::State& state) {
    for (auto _ : state) {
        qm::ListControl list;
        list.SetHeadings(qm::kZipListColumns);
        Fill(list, static_cast<int>(state.range(0)));
        // Uses the row count so the fill cannot be optimized away.
        benchmark::DoNotOptimize(list.GetItemCount());
    }
}
BENCHMARK(BM_FillZipList)->Arg(100000)->Unit(benchmark::kMillisecond);

// Fills once, outside the timed loop. Each pass re-sorts the order left by the previous pass.
void BM_SortZipList(benchmark::State& state) {
    qm::ListControl list;
    list.SetHeadings(qm::kZipListColumns);
    Fill(list, static_cast<int>(state.range(0)));
    int column = 1;
    for (auto _ : state) {
        // Alternate text and number columns so each run starts from another order.
        list.SortItems(column, true);
        column = column == 1 ? 3 : 1;
    }
}
BENCHMARK(BM_SortZipList)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
