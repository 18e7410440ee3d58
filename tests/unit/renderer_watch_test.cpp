/*
 * Plays scripted platform events into the renderer watch and compares the complete, ordered log of
 * platform calls with the expected one. Player input sends a numbered probe and starts a timer. An
 * answer, a sign of life or the loss of the renderer stops that wait; if the timer fires first,
 * the renderer is ended. Fresh runs before each table row, so probe numbers start at 1 again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_test.h"
#include "webview/renderer_watch.h"

namespace {

// One step of what the platform reports to the watch.
struct Step {
    enum Kind { Input, Answer, Alive, Gone, DocumentChanged, AnswerTimer, OtherTimer } kind;
    uint32_t probe = 0;  // Answer only
};

const std::string Probe1 = "ProbeRenderer(1)", Probe2 = "ProbeRenderer(2)", Probe3 = "ProbeRenderer(3)";
// Compared as text with the log, so the timer's id and interval must match to the digit.
const std::string Arm = "StartTimer(75, 15000)", Disarm = "StopTimer(75)", End = "EndRenderer";

void Report(const Step& step) {
    switch (step.kind) {
    case Step::Input: OnPlayerInputToPage(); return;
    case Step::Answer: OnRendererAnswered(step.probe); return;
    case Step::Alive: OnRendererAlive(); return;
    case Step::Gone: OnRendererGone(); return;
    case Step::DocumentChanged: OnRendererDocumentChanged(); return;
    // The watch claims its own timer even when the wait is already over, and stops it again: rows
    // where an answer came first end in a second Disarm.
    case Step::AnswerTimer: EXPECT_TRUE(OnRendererWatchTimer(TIMER_RENDERER_ANSWER)); return;
    // False marks a timer as not the watch's own; the row using it expects an empty log.
    case Step::OtherTimer: EXPECT_FALSE(OnRendererWatchTimer(TIMER_PAGE_SETTLE)); return;
    }
}

class RendererWatch : public ShellTest {};

}  // namespace

// A new document during a wait sends Probe2 but no second Arm, so the time still counts from the
// first input, and answer 1 or 2 stops it. After Gone, answer 1 is stale: Probe2's wait goes on
// until its timer ends the renderer.
TEST_F(RendererWatch, InputIsFollowedByOneTimedRoundTripAndOnlySilenceEndsTheRenderer) {
    using S = Step;
    static const struct {
        const char* what;
        std::vector<Step> steps;
        Calls calls;
    } cases[] = {
        {"nothing runs while the page is left alone", {{S::DocumentChanged}, {S::Alive}, {S::OtherTimer}}, {}},
        {"answered in time", {{S::Input}, {S::Answer, 1}, {S::AnswerTimer}}, {Probe1, Arm, Disarm, Disarm}},
        {"unanswered", {{S::Input}, {S::AnswerTimer}}, {Probe1, Arm, Disarm, End}},
        {"more input while one is out: the wait still runs from the first",
         {{S::Input}, {S::Input}, {S::Input}, {S::AnswerTimer}}, {Probe1, Arm, Disarm, End}},
        {"a later input after an answer is timed afresh",
         {{S::Input}, {S::Answer, 1}, {S::Input}, {S::AnswerTimer}}, {Probe1, Arm, Disarm, Probe2, Arm, Disarm, End}},
        {"an answer to an earlier input doesn't answer this one",
         {{S::Input}, {S::Gone}, {S::Input}, {S::Answer, 1}, {S::AnswerTimer}},
         {Probe1, Arm, Disarm, Probe2, Arm, Disarm, End}},
        {"a new document gets a round trip of its own; either answer counts",
         {{S::Input}, {S::DocumentChanged}, {S::Answer, 2}, {S::AnswerTimer}}, {Probe1, Arm, Probe2, Disarm, Disarm}},
        {"the round trip to the document left behind counts too",
         {{S::Input}, {S::DocumentChanged}, {S::Answer, 1}}, {Probe1, Arm, Probe2, Disarm}},
        {"a dialog of the page counts as an answer",
         {{S::Input}, {S::Alive}, {S::AnswerTimer}}, {Probe1, Arm, Disarm, Disarm}},
        {"a renderer lost meanwhile is not ended again",
         {{S::Input}, {S::Gone}, {S::AnswerTimer}}, {Probe1, Arm, Disarm, Disarm}},
        {"ended once: the next silence needs new input",
         {{S::Input}, {S::AnswerTimer}, {S::AnswerTimer}, {S::Answer, 1}, {S::Input}},
         {Probe1, Arm, Disarm, End, Disarm, Probe2, Arm}},
        {"a late answer after the end changes nothing",
         {{S::Input}, {S::AnswerTimer}, {S::Answer, 1}, {S::DocumentChanged}}, {Probe1, Arm, Disarm, End}},
    };
    for (const auto& c : cases) {
        Fresh();
        for (const Step& step : c.steps) Report(step);
        EXPECT_EQ(CallLog(), c.calls) << c.what;
    }
}
