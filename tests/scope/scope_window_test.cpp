// The scope procedures of the main window, driven directly: samples go into
// Step_hist[2] and Enc_hist[2] as the monitor leaves them, and the picture of
// the `scope` image is read back pixel by pixel. Nothing here pumps events,
// and the sweep timer counts its 5 ms periods on a clock of the test's own, so
// the sweep moves only when a test lets time pass.
#include "window/talk_com.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

const QRgb white = qRgb(255, 255, 255);
const QRgb silver = qRgb(192, 192, 192);
const QRgb red = qRgb(255, 0, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb green = qRgb(0, 128, 0);

bool gridPixel(int x, int y) {
    return y % 30 == 0 || (x % 50 == 0 && x <= 550);
}

constexpr int64_t periodNs = 5'000'000; // the sweep timer's interval

// A main window whose sweep timer reads the given clock (nanoseconds), with
// the ticks of its real creation time spent while the step was still 0.
std::unique_ptr<Tmain> windowOnClock(const int64_t& nowNs) {
    auto window = std::make_unique<Tmain>();
    window->Fast_Tmr->setClock([&nowNs] { return nowNs; });
    window->Fast_TmrTimer(window->Fast_Tmr);
    return window;
}

class ScopeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = windowOnClock(nowNs);
        state().Sweep_step = 6; // as the first showing of the window sets it
    }

    // One tick of the sweep timer, delivered on time.
    void tick() {
        nowNs += periodNs;
        window->Fast_TmrTimer(window->Fast_Tmr);
    }

    TTalk_state& state() { return window->Talk_state; }
    const QImage& picture() const { return window->scope->picture(); }
    QRgb pixel(int x, int y) const { return picture().pixel(x, y) | 0xff000000u; }

    // One monitor record's samples, through the filter and the plot.
    void feed(int32_t step, int32_t enc) {
        state().Step_hist[2] = step;
        state().Enc_hist[2] = enc;
        window->Filter_sample();
    }

    // Plots the same filtered values twice, so that the second segment runs
    // level at the rows the values are drawn at.
    void plotLevel(int32_t stepVal, int32_t encVal) {
        state().Step_val = stepVal;
        state().Enc_val = encVal;
        window->Plot_sample();
        state().Step_val = stepVal;
        state().Enc_val = encVal;
        window->Plot_sample();
    }

    // The trace pixels (neither white nor silver) of one column, by row.
    std::map<int, QRgb> traceIn(int x) const {
        std::map<int, QRgb> out;
        for (int y = 0; y < picture().height(); ++y)
            if (pixel(x, y) != white && pixel(x, y) != silver) out[y] = pixel(x, y);
        return out;
    }

    // Columns 0 to lastColumn are exactly the freshly cleared grid.
    ::testing::AssertionResult clearedUpTo(int lastColumn) const {
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x <= lastColumn; ++x) {
                const QRgb expected = gridPixel(x, y) ? silver : white;
                if (pixel(x, y) != expected)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << "," << y << ") is " << std::hex << pixel(x, y);
            }
        return ::testing::AssertionSuccess();
    }

    void select(vcl::RadioButton* mode) { mode->setChecked(true); }

    int64_t nowNs = 0;
    std::unique_ptr<Tmain> window;
};

TEST_F(ScopeWindow, CreationGivesAGridOnABitmapOfItsOwnThatClearKeeps) {
    ASSERT_EQ(picture().size(), QSize(580, 180));
    EXPECT_EQ(picture().format(), QImage::Format_RGB32);
    EXPECT_TRUE(clearedUpTo(579));
    EXPECT_EQ(state().Sweep_x, 0);
    EXPECT_EQ(state().Sweep_prev_x, 0);
    EXPECT_EQ(state().Scope_gain, 1.0);

    const uchar* bits = picture().constBits();
    state().Last_err_y = 10;
    plotLevel(10, 0);
    window->ClearClick(nullptr);
    EXPECT_EQ(picture().constBits(), bits);
    EXPECT_TRUE(clearedUpTo(579));
}

TEST_F(ScopeWindow, SpikeFilterTable) {
    const struct {
        std::vector<int32_t> samples, plotted;
    } cases[] = {
        {{0, 0, 500, 500, 500, 500}, {0, 0, 0, 500, 500, 500}},
        {{0, 0, 0, 500, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        {{100, 100, 100, 301, 100, 100}, {0, 0, 100, 100, 100, 100}},
        {{100, 100, 100, 300, 100, 100}, {0, 0, 100, 100, 100, 300}},
        // One difference exactly the limit, the other beyond it: no spike,
        // whichever of the two later samples is the one at the limit.
        {{100, 100, 100, 100, 301, 300, 300}, {0, 0, 100, 100, 100, 100, 301}},
        {{100, 100, 100, 100, 300, 301, 301}, {0, 0, 100, 100, 100, 100, 300}},
        {{1000, 1000, 1000, 1000}, {0, 1000, 1000, 1000}},
        {{0, 0, 0, 9999, 9999, 0, 0}, {0, 0, 0, 0, 9999, 9999, 0}},
    };
    for (const auto& c : cases) {
        // Both histories from the start values; the encoder, filtered on its
        // own, gets the same samples.
        for (int i = 0; i < 3; ++i)
            state().Step_hist[i] = state().Enc_hist[i] = 0;
        std::vector<int32_t> steps, encs;
        for (int32_t s : c.samples) {
            feed(s, s);
            steps.push_back(state().Step_val);
            encs.push_back(state().Enc_val);
        }
        EXPECT_EQ(steps, c.plotted);
        EXPECT_EQ(encs, c.plotted);
    }
}

TEST_F(ScopeWindow, StepAndEncoderHistoriesAreFilteredApart) {
    const int32_t steps[] = {0, 0, 0, 500, 0, 0, 0};
    const int32_t encs[] = {0, 0, 500, 500, 500, 500, 500};
    std::vector<int32_t> stepVals, encVals;
    for (int i = 0; i < 7; ++i) {
        feed(steps[i], encs[i]);
        stepVals.push_back(state().Step_val);
        encVals.push_back(state().Enc_val);
    }
    EXPECT_EQ(stepVals, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encVals, (std::vector<int32_t>{0, 0, 0, 500, 500, 500, 500}));
    // Element 2 stays until the next record; the others moved along.
    EXPECT_EQ(state().Step_hist[1], 0);
    EXPECT_EQ(state().Step_hist[2], 0);
    EXPECT_EQ(state().Enc_hist[0], 500);
}

TEST_F(ScopeWindow, ScaledCountsLandOnTheirRows) {
    select(window->ck_step_enc);
    const struct {
        double gain;
        int32_t count;
        int row; // count scaled, + 90
    } cases[] = {
        {0.5, 5, 92},  {0.5, 3, 92},   {0.5, -3, 88}, {0.25, 2, 90},
        {0.25, 6, 92}, {1.0, 89, 179}, {2.0, -45, 0}, {1.0, -30, 60},
    };
    for (const auto& c : cases) {
        window->Clear_scope();
        state().Scope_gain = c.gain;
        plotLevel(c.count, c.count);
        // The encoder trace is drawn after the step trace and lies on top.
        EXPECT_EQ(traceIn(3), (std::map<int, QRgb>{{c.row, green}}))
            << c.count << " at gain " << c.gain;
        EXPECT_EQ(pixel(3, c.row), green);
        EXPECT_EQ(state().Last_step_y, c.row - 90);
        EXPECT_EQ(state().Last_enc_y, c.row - 90);
    }
}

TEST_F(ScopeWindow, ModesDrawTheirTracesInOrder) {
    const struct {
        vcl::RadioButton* Tmain::*mode;
        std::map<int, QRgb> column;
    } cases[] = {
        // Step 20, encoder 5: error 15 below the centre line.
        {&Tmain::ck_Error, {{105, red}}},
        {&Tmain::ck_step_enc, {{110, blue}, {95, green}}},
        {&Tmain::ck_err_step, {{110, blue}, {105, red}}},
    };
    for (const auto& c : cases) {
        select((*window).*c.mode);
        window->Clear_scope();
        plotLevel(20, 5);
        EXPECT_EQ(traceIn(3), c.column);
    }
    // Where the traces meet, the one drawn later lies on top: the error when
    // the encoder count is 0 and the error equals the step count.
    select(window->ck_err_step);
    window->Clear_scope();
    plotLevel(20, 0);
    EXPECT_EQ(traceIn(3), (std::map<int, QRgb>{{110, red}}));
}

TEST_F(ScopeWindow, TheTwoErrorFormulasDifferBelowGainOne) {
    const struct {
        double gain;
        int32_t byError, byErrStep; // Scaled(3) - Scaled(2) and Scaled(3 - 2)
    } cases[] = {{0.5, 1, 0}, {0.25, 1, 0}, {1.0, 1, 1}, {2.0, 2, 2}};
    for (const auto& c : cases) {
        state().Scope_gain = c.gain;
        select(window->ck_Error);
        window->Clear_scope();
        plotLevel(3, 2);
        EXPECT_EQ(state().Last_err_y, c.byError) << c.gain;
        EXPECT_EQ(pixel(3, 90 + c.byError), red) << c.gain;

        select(window->ck_err_step);
        window->Clear_scope();
        plotLevel(3, 2);
        EXPECT_EQ(state().Last_err_y, c.byErrStep) << c.gain;
        EXPECT_EQ(pixel(3, 90 + c.byErrStep), red) << c.gain;
    }
    // Gain 0.25: 6 - 2 is drawn as 2 - 0, the difference 4 as 1.
    state().Scope_gain = 0.25;
    select(window->ck_Error);
    plotLevel(6, 2);
    EXPECT_EQ(state().Last_err_y, 2);
    select(window->ck_err_step);
    plotLevel(6, 2);
    EXPECT_EQ(state().Last_err_y, 1);
}

TEST_F(ScopeWindow, GainTableSetsGainAndCaptionsAndRedrawsNothing) {
    const struct {
        int position;
        double gain;
        const char* m[3];
        const char* n[3];
    } cases[] = {
        {4, 2.0, {"15", "30", "45"}, {"-15", "-30", "-45"}},
        {1, 0.25, {"120", "240", "360"}, {"-120", "-240", "-360"}},
        {2, 0.5, {"60", "120", "180"}, {"-60", "-120", "-180"}},
        {3, 1.0, {"30", "60", "90"}, {"-30", "-60", "-90"}},
    };
    // The design captions are those of position 3.
    EXPECT_EQ(window->Vert_track->position(), 3);
    EXPECT_EQ(window->m1->caption(), "30");
    EXPECT_EQ(window->n3->caption(), "-90");

    state().Last_err_y = 20;
    plotLevel(20, 0);
    const QImage before = picture().copy();
    for (const auto& c : cases) {
        window->Vert_track->setValue(c.position);
        window->Vert_trackChange(window->Vert_track);
        EXPECT_EQ(state().Scope_gain, c.gain) << c.position;
        EXPECT_EQ(window->m1->caption(), c.m[0]);
        EXPECT_EQ(window->m2->caption(), c.m[1]);
        EXPECT_EQ(window->m3->caption(), c.m[2]);
        EXPECT_EQ(window->n1->caption(), c.n[0]);
        EXPECT_EQ(window->n2->caption(), c.n[1]);
        EXPECT_EQ(window->n3->caption(), c.n[2]);
        EXPECT_EQ(window->zero->caption(), "00");
        EXPECT_EQ(picture(), before);
    }

    // The next segment starts at the value drawn at the old gain and ends at
    // the value scaled by the new one: 60 at gain 1, then 60 at gain 0.5.
    window->Clear_scope();
    state().Last_err_y = 60;
    window->Vert_track->setValue(2);
    window->Vert_trackChange(window->Vert_track);
    state().Sweep_prev_x = 100;
    state().Sweep_x = 130;
    state().Step_val = 60;
    state().Enc_val = 0;
    window->Plot_sample();
    EXPECT_EQ(state().Last_err_y, 30);
    EXPECT_EQ(pixel(100, 150), red);
    EXPECT_EQ(traceIn(129), (std::map<int, QRgb>{{121, red}}));
}

TEST_F(ScopeWindow, SweepStepComesFromTheHorizontalTrackAndTimerTicksAddIt) {
    window->Horz_track->setValue(11);
    window->Horz_trackChange(window->Horz_track);
    EXPECT_EQ(state().Sweep_step, 11);
    state().Sweep_x = 570;
    for (int i = 0; i < 100; ++i)
        tick();
    // No test of the edge on a tick: only a sample wipes.
    EXPECT_EQ(state().Sweep_x, 570 + 1100);
    EXPECT_EQ(state().Sweep_prev_x, 0);
}

TEST_F(ScopeWindow, OneSweepHoldsAsManySamplesAsFitThenWipes) {
    const struct { int step, samples; } cases[] = {{6, 96}, {1, 576}, {11, 53}};
    for (const auto& c : cases) {
        window->Clear_scope();
        state().Sweep_step = c.step;
        state().Last_err_y = 10;
        for (int i = 0; i < 3; ++i)
            state().Step_hist[i] = 10;
        for (int i = 1; i < c.samples; ++i) {
            feed(10, 0);
            ASSERT_EQ(state().Sweep_x, int64_t(i) * c.step) << "step " << c.step;
        }
        const int64_t lastEnd = state().Sweep_x;
        // The trace so far ends where the last sample of the sweep starts;
        // that one ends at the largest multiple of the step up to 575.
        EXPECT_EQ(pixel(int(lastEnd - c.step) - 1, 100), red);
        EXPECT_EQ(pixel(int(lastEnd - c.step), 100), white);
        EXPECT_LE(lastEnd, 575);
        EXPECT_GT(lastEnd + c.step, 575);

        feed(10, 0); // drawn, then wiped at once
        EXPECT_EQ(state().Sweep_x, 0) << "step " << c.step;
        EXPECT_EQ(state().Sweep_prev_x, 0);
        EXPECT_TRUE(clearedUpTo(579)) << "step " << c.step;
        EXPECT_EQ(state().Last_err_y, 10);

        // The next one starts at x 0 from the trace's last value: towards a
        // new value at the same x that is a stroke down column 0.
        state().Step_hist[2] = 14;
        state().Step_hist[0] = state().Step_hist[1] = 14;
        window->Filter_sample();
        EXPECT_EQ(traceIn(0),
                  (std::map<int, QRgb>{{100, red}, {101, red}, {102, red}, {103, red}}));
        EXPECT_EQ(state().Sweep_x, c.step);
    }
}

TEST_F(ScopeWindow, BelowThePictureIsClipped) {
    select(window->ck_step_enc);
    // 100 and 120 lie below the picture at gain 1: between them no mark.
    state().Last_step_y = 100;
    state().Last_enc_y = 120;
    plotLevel(100, 120);
    EXPECT_TRUE(clearedUpTo(579));

    // From a visible row down to one far below: one pixel per row down to
    // the bottom edge, nothing past it.
    state().Last_step_y = 50;
    state().Last_enc_y = -50;
    state().Sweep_prev_x = 200;
    state().Sweep_x = 206;
    state().Step_val = 150;
    state().Enc_val = -50;
    window->Plot_sample();
    int strokes = 0;
    for (int y = 0; y < 180; ++y) {
        int inRow = 0;
        for (int x = 200; x < 206; ++x)
            inRow += pixel(x, y) == blue;
        EXPECT_EQ(inRow, y >= 140 ? 1 : 0) << "row " << y;
        strokes += inRow;
    }
    EXPECT_EQ(strokes, 40);
    EXPECT_EQ(pixel(200, 40), green);
    EXPECT_EQ(state().Last_step_y, 150);
}

TEST_F(ScopeWindow, RightmostTwoColumnsKeepTracesAcrossClearsButNotOnGridRows) {
    // A pause: the timer carries the sweep past the edge before the next
    // sample, whose segment runs off the picture and is wiped at once,
    // except in columns 578 and 579.
    state().Last_err_y = 10;
    state().Step_val = 10;
    state().Enc_val = 0;
    for (int i = 0; i < 95; ++i)
        window->Plot_sample();
    ASSERT_EQ(state().Sweep_x, 570);
    tick();
    tick();
    state().Step_val = 10;
    state().Enc_val = 0;
    window->Plot_sample();
    EXPECT_EQ(state().Sweep_x, 0);
    EXPECT_TRUE(clearedUpTo(577));
    EXPECT_EQ(traceIn(578), (std::map<int, QRgb>{{100, red}}));
    EXPECT_EQ(traceIn(579), (std::map<int, QRgb>{{100, red}}));

    // A stroke down column 578 across the grid rows 90 and 120, then a clear:
    // the grid rows go back to silver, the rest stays.
    state().Last_step_y = -20;
    state().Sweep_prev_x = 578;
    state().Sweep_x = 578;
    window->Plot_step(40);
    window->Clear_scope();
    std::map<int, QRgb> expected;
    for (int y = 70; y < 130; ++y)
        if (y != 90 && y != 120) expected[y] = blue;
    EXPECT_EQ(traceIn(578), expected);
    EXPECT_EQ(pixel(578, 90), silver);
    EXPECT_EQ(pixel(578, 120), silver);
    EXPECT_EQ(traceIn(579), (std::map<int, QRgb>{{100, red}}));

    // A sweep position of any size is only the far end of a clipped segment.
    state().Last_err_y = -40;
    state().Sweep_prev_x = 12;
    state().Sweep_x = int64_t(1) << 62;
    window->Plot_error(-40);
    EXPECT_EQ(pixel(12, 50), red);
    EXPECT_EQ(pixel(577, 50), red);
    EXPECT_EQ(pixel(579, 50), red);
}

TEST_F(ScopeWindow, ClearDuringASweepRestartsFromTheLeftAtTheLastValue) {
    state().Last_err_y = 10;
    for (int i = 0; i < 10; ++i)
        feed(10, 0);
    ASSERT_GT(state().Sweep_x, 0);
    window->ClearClick(window->Clear);
    EXPECT_EQ(state().Sweep_x, 0);
    EXPECT_TRUE(clearedUpTo(579));
    for (int i = 0; i < 3; ++i)
        tick();
    feed(10, 0);
    std::map<int, QRgb> row;
    for (int x = 0; x < 580; ++x)
        if (pixel(x, 100) == red) row[x] = red;
    EXPECT_EQ(row.size(), 18u);
    EXPECT_EQ(row.begin()->first, 0);
    EXPECT_EQ(row.rbegin()->first, 17);
    EXPECT_EQ(state().Sweep_prev_x, 18);
    EXPECT_EQ(state().Sweep_x, 24);
}

TEST_F(ScopeWindow, ModeSwitchStartsAHiddenTraceFromItsLastValueAndWipesNothing) {
    select(window->ck_step_enc);
    plotLevel(30, 40); // step at row 120, encoder at row 130
    select(window->ck_Error);
    for (int i = 0; i < 5; ++i)
        plotLevel(30, 40); // error -10 at row 80
    const QImage before = picture().copy();
    const int64_t x0 = state().Sweep_x;
    select(window->ck_step_enc); // selecting alone draws nothing
    EXPECT_EQ(picture(), before);
    EXPECT_EQ(state().Sweep_x, x0);

    state().Step_val = 35;
    state().Enc_val = 40;
    window->Plot_sample();
    // From where each trace last stood, at the x where the last sample ended;
    // the step trace's end at row 125 is left out.
    EXPECT_EQ(pixel(int(x0) - 6, 120), blue);
    EXPECT_EQ(pixel(int(x0) - 6, 130), green);
    EXPECT_EQ(traceIn(int(x0) - 1), (std::map<int, QRgb>{{124, blue}, {130, green}}));
}

// The sweep timer does not wake the program every 5 ms: the periods that have
// passed are counted when the sweep matters (a sample, a wipe, a new step).
// Over a script of samples, pauses, clears, step and mode changes, a window
// that is handed every tick on time and one that is handed none draw the same
// picture and keep the same sweep.
TEST(ScopeSweep, CountedPeriodsDrawWhatATickForEveryPeriodDraws) {
    int64_t tickedNow = 0;
    int64_t countedNow = 0;
    const auto ticked = windowOnClock(tickedNow);
    const auto counted = windowOnClock(countedNow);

    std::mt19937 random(14);
    auto pick = [&](std::initializer_list<int64_t> values) {
        return values.begin()[std::uniform_int_distribution<size_t>(0, values.size() - 1)(random)];
    };

    // The ticked window gets a tick at every 5 ms mark up to the event, each
    // adding exactly one step (it is the timer-driven sweep); the counted one
    // only the event.
    int64_t at = 0;
    int64_t nextTick = periodNs;
    auto advanceTo = [&](int64_t ns) {
        for (; nextTick <= ns; nextTick += periodNs) {
            tickedNow = nextTick;
            const int64_t before = ticked->Talk_state.Sweep_x;
            ticked->Fast_TmrTimer(ticked->Fast_Tmr);
            ASSERT_EQ(ticked->Talk_state.Sweep_x - before, ticked->Talk_state.Sweep_step);
        }
        tickedNow = countedNow = at = ns;
    };
    auto both = [&](const std::function<void(Tmain&)>& event) {
        event(*ticked);
        event(*counted);
    };

    // Before the first showing the step is 0: those ticks add nothing.
    advanceTo(137'000'000);
    both([](Tmain& w) { w.FormShow(&w); });
    ASSERT_EQ(counted->Talk_state.Sweep_step, 6);

    int events = 0;
    int wipes = 0;
    int longPauses = 0;
    while (events < 3000) {
        // Mostly the pace of a monitor (a record every tick or two, odd
        // offsets included), sometimes a pause long enough to pass the edge.
        const int64_t gap = pick({1'000'000, 3'000'000, 7'500'000, 30'000'000, 60'000'000,
                                  60'000'000, 61'000'000, 2'500'000'000, 4'000'000'000});
        longPauses += gap >= 2'500'000'000;
        advanceTo(at + gap);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int what = std::uniform_int_distribution<int>(0, 99)(random);
        if (what < 85) {
            const int32_t step = std::uniform_int_distribution<int32_t>(0, 9999)(random);
            const int32_t enc = step + std::uniform_int_distribution<int32_t>(-60, 60)(random);
            both([&](Tmain& w) {
                w.Talk_state.Step_hist[2] = step;
                w.Talk_state.Enc_hist[2] = enc;
                w.Filter_sample();
            });
            wipes += counted->Talk_state.Sweep_x == 0;
        } else if (what < 90) {
            both([](Tmain& w) { w.ClearClick(w.Clear); });
        } else if (what < 95) {
            const int position = int(pick({1, 2, 6, 11}));
            both([&](Tmain& w) {
                w.Horz_track->setValue(position);
                w.Horz_trackChange(w.Horz_track);
            });
        } else {
            vcl::RadioButton* Tmain::*const modes[] = {&Tmain::ck_Error, &Tmain::ck_step_enc,
                                                       &Tmain::ck_err_step};
            vcl::RadioButton* Tmain::*const mode = modes[pick({0, 1, 2})];
            both([&](Tmain& w) { (w.*mode)->setChecked(true); });
        }
        ++events;
        // A mode change does not look at the sweep, so the counted one may
        // lag there; after anything that does, the two agree.
        if (what < 95) {
            ASSERT_EQ(counted->Talk_state.Sweep_x, ticked->Talk_state.Sweep_x)
                << "event " << events;
        }
        ASSERT_EQ(counted->Talk_state.Sweep_prev_x, ticked->Talk_state.Sweep_prev_x);
        if (events % 50 == 0) {
            ASSERT_EQ(counted->scope->picture(), ticked->scope->picture()) << "event " << events;
        }
    }
    EXPECT_EQ(counted->scope->picture(), ticked->scope->picture());
    // The script did cross the edge and pause, or it showed little.
    EXPECT_GT(wipes, 20);
    EXPECT_GT(longPauses, 20);
}

} // namespace
