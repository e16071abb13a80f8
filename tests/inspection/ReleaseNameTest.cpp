// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/ReleaseName.h"
#include "support/FakeUi.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qm;
using namespace qm::test;

namespace {

struct Case {
    std::string name;
    ReleaseInfo want; // fullName is the name
    // Shown in interactive mode, in order; the name follows each.
    std::vector<std::string> messages;
};

ReleaseInfo Info(std::string title, std::string year, std::string publisher, std::string genre,
                 std::string version, std::string languageText, std::string flagText) {
    return {"",
            std::move(title),
            std::move(year),
            std::move(publisher),
            std::move(genre),
            std::move(version),
            std::move(languageText),
            std::move(flagText)};
}

const std::string kWtf = "WTF is this? ";
const std::string kRename = "Please rename ";

const std::vector<Case> kCases = {
    // The convention as it is meant.
    {"Alpha Quest v1.1 (1992)(Maker Soft)(De)[!][a2][Adventure].zip",
     Info("Alpha Quest", "1992", "Maker Soft", "Adventure", "1.1", "German",
          "Known good dump!, Alternate version 2"),
     {}},
    {"Beta (1994)(Firm).zip", Info("Beta", "1994", "Firm", "", "1.0", "English", ""), {}},
    // The translation keeps its leading blank and trailing comma.
    {"Gamma (1995)(Firm)[tr De][Strategy].zip",
     Info("Gamma", "1995", "Firm", "Strategy", "1.0", "English",
          " translated (hacked) to German, "),
     {}},
    // The last bracket group is the genre, even when it is a translation tag.
    {"Gamma (1995)(Firm)[tr De].zip",
     Info("Gamma", "1995", "Firm", "tr De", "1.0", "English", ""),
     {}},
    // The version character is "]"; the leftover "[a]" goes with the tail after the publisher.
    {"Delta (1993)(Firm)[a][Action].zip",
     Info("Delta", "1993", "Firm", "Action", "1.0", "English", "Alternate version ]"),
     {kRename}},
    {"Epsilon (1990)(Firm)(Gr).zip", Info("Epsilon", "1990", "Firm", "", "1.0", "English", ""), {}},
    // An unknown code before the year: the first ")(" is the one after it.
    {"Epsilon (Gr)(1990)(Firm).zip",
     Info("Epsilon (Gr)", " (Gr", "1990", "", "1.0", "English", ""),
     {kWtf}},
    {"Zeta (1996).zip", Info("Zeta", "1996", "", "", "1.0", "English", ""), {kWtf}},
    {"Spy vs Spy (1984)(Firm).zip",
     Info("Spy vs Spy", "1984", "Firm", "", "1.0", "English", ""),
     {}},
    {"Eta v0.9 (1991)(Firm).zip", Info("Eta v0.9", "1991", "Firm", "", "1.0", "English", ""), {}},
    // Languages in table order, not name order.
    {"Theta (1992)(Firm)(En)(De).zip",
     Info("Theta", "1992", "Firm", "", "1.0", "German, English", ""),
     {}},

    // Every occurrence of a tag goes, the flag is written once.
    {"Iota (1993)(Firm)[!][DC][SW][SWR][!][Puzzle].zip",
     Info("Iota", "1993", "Firm", "Puzzle", "1.0", "English",
          "Known good dump!, Shareware, Registered shareware, DOS Conversion"),
     {}},
    {"Xi (1997)(Firm)[b5][f4][o3][h2][a1][Sports].zip",
     Info("Xi", "1997", "Firm", "Sports", "1.0", "English",
          "Alternate version 1, Hacked/grafitti version 2, Overdump version 3, "
          "Fixed/patched version 4, Bad version 5 (possibly best dump available)"),
     {}},
    // A removal brings a code together that a later pass finds.
    {"Kappa (1994)(Firm)(D(En)e).zip",
     Info("Kappa", "1994", "Firm", "", "1.0", "English, German", ""),
     {}},
    // Six passes unwrap six codes; a seventh stays and is an unknown group.
    {"Lambda (1995)(Firm)(D(D(D(D(D(De)e)e)e)e)e).zip",
     Info("Lambda", "1995", "Firm", "", "1.0", "German, German, German, German, German, German",
          ""),
     {}},
    {"Lambda (D(D(D(D(D(D(De)e)e)e)e)e)e)(1995)(Firm).zip",
     Info("Lambda (De)", " (De", "1995", "", "1.0",
          "German, German, German, German, German, German", ""),
     {kWtf}},
    {"Nu (1996)(Firm)(De)(Multi-3).zip",
     Info("Nu", "1996", "Firm", "", "1.0", "German, Multiple Languages supported", ""),
     {}},
    {"Pi (1995)(Firm)[tr Gr][RPG].zip",
     Info("Pi", "1995", "Firm", "RPG", "1.0", "English", " translated (hacked) to , "),
     {kWtf}},
    {"Pi (1995)(Firm)[tr De [RPG].zip",
     Info("Pi", "1995", "Firm", "RPG", "1.0", "English", " translated (hacked) to German, "),
     {kRename}},
    // A tag left over in the title.
    {"Kappa [a2][a3] (1994)(Firm)[Action].zip",
     Info("Kappa [a3]", "1994", "Firm", "Action", "1.0", "English", "Alternate version 2"),
     {kWtf}},
    // Removing the tail breaks the year and publisher apart: ")(" stays.
    {"Sigma (1990)(P9)9.zip",
     Info("Sigma (10)(P)", "1990", "P9", "", "1.0", "English", ""),
     {kWtf}},

    // Version and revision.
    {"Phi v2.1b Gold (1992)(Firm).zip",
     Info("Phi Gold", "1992", "Firm", "", "2.1b", "English", ""),
     {}},
    {"Psi v1.2 r3 (1992)(Firm).zip", Info("Psi", "1992", "Firm", "", "3", "English", ""), {}},
    // A revision runs to the end of the name.
    {"Omega r2 Deluxe (1993)(Firm).zip",
     Info("Omega", "1993", "Firm", "", "2 Deluxe", "English", ""),
     {}},

    // Names that are hardly names.
    {"", Info("", "", "", "", "1.0", "English", ""), {kWtf}},
    {".zip", Info("", "", "", "", "1.0", "English", ""), {kWtf}},
    {"[!].zip", Info("", "", "", "", "1.0", "English", "Known good dump!"), {kWtf}},
    {"[Action]", Info("[Action]", "", "", "", "1.0", "English", ""), {kWtf, kWtf}},
    // Tags cut off at the end of what is left: nothing is read past it.
    {"[a", Info("[a", "", "", "", "1.0", "English", "Alternate version"), {kRename, kWtf, kWtf}},
    {"[a]",
     Info("[a]", "", "", "", "1.0", "English", "Alternate version ]"),
     {kRename, kWtf, kWtf}},
    {"Omicron (1998)(Firm)[a[Sim].zip",
     Info("Omicron", "1998", "Firm", "Sim", "1.0", "English", "Alternate version"),
     {kRename}},
    {"Rho (1995)(Firm)[tr[X].zip",
     Info("Rho", "1995", "Firm", "X", "1.0", "English", " translated (hacked) to , "),
     {kRename, kWtf}},
    {"(Multi-", Info("", "", "", "", "1.0", "Multiple Languages supported", ""), {kWtf}},
    // Unbalanced parentheses.
    {"Upsilon (1990)(Firm.zip",
     Info("Upsilon (Firm", "1990", "Firm", "", "1.0", "English", ""),
     {}},
    {"Upsilon (1990.zip", Info("Upsilon (1990", "", "", "", "1.0", "English", ""), {kWtf}},
    {"ab)(Firm)", Info("ab)", "ab", "Firm", "", "1.0", "English", ""), {}},
    {")(", Info(")(", "", "", "", "1.0", "English", ""), {kWtf}},
    {"Game v", Info("Game v", "", "", "", "1.0", "English", ""), {kWtf}},
};

class DecodeReleaseNameTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeReleaseNameTest, FieldsAndMessages) {
    const Case& c = GetParam();
    ReleaseInfo want = c.want;
    want.fullName = c.name;
    std::vector<RecordedMessage> messages;
    for (const auto& text : c.messages)
        messages.push_back({RecordedMessage::Warning, text + c.name});

    FakeUi interactive;
    EXPECT_EQ(DecodeReleaseName(c.name, false, interactive), want);
    EXPECT_EQ(interactive.log, messages);

    FakeUi quiet;
    EXPECT_EQ(DecodeReleaseName(c.name, true, quiet), want);
    EXPECT_TRUE(quiet.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, DecodeReleaseNameTest, ::testing::ValuesIn(kCases));

// Names made of the characters the decoder looks for, cut anywhere: whatever they hold, it
// reads only inside the name (the sanitizers watch), keeps nothing that was not there, and
// decodes alike in both modes.
TEST(DecodeReleaseNameRandomTest, AnyMixOfTagCharactersStaysInsideTheName) {
    const std::vector<std::string> pieces = {
        "(",    ")",   "[",       "]",  ")(", "[!]",  "[SW",  "R]",   "[DC]",
        "(De)", "(En", "(Multi-", "[a", "[b", "[tr ", "[tr",  "De",   "Gr",
        " v",   " r",  "1",       "0",  " ",  "\t",   "1990", ".zip", "x"};
    std::mt19937 random(2024);
    for (int round = 0; round < 10000; ++round) {
        std::string name;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            name += pieces[random() % pieces.size()];
        FakeUi quiet, interactive;
        const ReleaseInfo info = DecodeReleaseName(name, true, quiet);
        ASSERT_EQ(DecodeReleaseName(name, false, interactive), info) << name;
        ASSERT_TRUE(quiet.log.empty());
        ASSERT_LE(info.title.size(), name.size()) << name;
        ASSERT_LE(info.year.size(), 4u) << name;
        ASSERT_LE(interactive.log.size(), 12u) << name;
    }
}

// Long names take about as long as their length, not its square: a publisher and a tail as
// long as the name, the tail's start repeated in front of it.
TEST(DecodeReleaseNameLongTest, LongNamesDecodeInFull) {
    const std::string run(200000, 'a');
    FakeUi ui;
    ReleaseInfo info = DecodeReleaseName(run + " (1990)(" + run + ")" + run + "x.zip", false, ui);
    EXPECT_EQ(info.year, "1990");
    EXPECT_EQ(info.publisher, run);
    EXPECT_EQ(info.title, run);

    std::string tags;
    for (int i = 0; i < 100000; ++i)
        tags += "[!](De)[a1]";
    info = DecodeReleaseName("Long" + tags + " (1990)(Firm)[Genre].zip", false, ui);
    EXPECT_EQ(info.title, "Long");
    EXPECT_EQ(info.languageText, "German");
    EXPECT_EQ(info.flagText, "Known good dump!, Alternate version 1");
    EXPECT_EQ(info.genre, "Genre");
    EXPECT_TRUE(ui.log.empty());
}

} // namespace
