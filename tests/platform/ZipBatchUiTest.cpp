// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Ui.h"
#include "support/FakeUi.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// One zip: asked and told as it is. Several: the zip on the first line, the "to all"
// answers offered and kept for the questions of the same first line; "OK to all" silences
// only the same text.
TEST(ZipBatchUiTest, NamesTheZipAndKeepsAnswersForTheRestOfTheRun) {
    {
        FakeUi fake;
        ZipBatchUi single(fake, false);
        single.SetZip("a.zip");
        fake.answers = {Answer::Yes};
        EXPECT_EQ(single.Ask({"Lose them?", true}), Answer::Yes);
        single.ShowError("Ack.");
        EXPECT_EQ(fake.log, (std::vector<RecordedMessage>{
                                {RecordedMessage::Question, "Lose them?", true, false},
                                {RecordedMessage::Error, "Ack."}}));
    }
    FakeUi fake;
    ZipBatchUi batch(fake, true);
    fake.answers = {Answer::YesToAll, Answer::No};
    fake.okToAllAnswers = {true, false};
    batch.SetZip("a.zip");
    EXPECT_EQ(batch.Ask({"Lose them?\r\na.zip", true}), Answer::YesToAll);
    batch.ShowError("Ack.");
    batch.SetZip("b.zip");
    EXPECT_TRUE(batch.AskYesNo("Lose them?\r\nb.zip")); // answered to all: not asked
    EXPECT_FALSE(batch.AskYesNo("Another question?"));
    batch.ShowError("Ack.");                 // silenced
    batch.ShowWarning("Cannot write b.zip"); // another text
    EXPECT_EQ(fake.log,
              (std::vector<RecordedMessage>{
                  {RecordedMessage::Question, "a.zip\r\nLose them?\r\na.zip", true, true},
                  {RecordedMessage::Error, "a.zip\r\nAck.", false, true},
                  {RecordedMessage::Question, "b.zip\r\nAnother question?", false, true},
                  {RecordedMessage::Warning, "b.zip\r\nCannot write b.zip", false, true}}));
}

} // namespace
} // namespace qm::test
