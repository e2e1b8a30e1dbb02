// The scope: the spike filter, the three trace modes, the sweep and its wipe,
// the gain and its captions. Everything is drawn with the scope canvas
// straight into the bitmap of the `scope` image, which shows it 1:1.
#include "window/talk_com.h"

#include "scope/Canvas.h"
#include "scope/ImageBitmap.h"
#include "wire/Monitor_record.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int Scope_width = 580;
constexpr int Scope_height = 180;
constexpr int Centre_row = 90;
// Past this x the sweep starts again at the left edge.
constexpr int Sweep_last_x = 575;

constexpr scope::Color Background = scope::rgb(255, 255, 255);
constexpr scope::Color Grid = scope::rgb(192, 192, 192);
constexpr scope::Color Error_pen = scope::rgb(255, 0, 0);
constexpr scope::Color Step_pen = scope::rgb(0, 0, 255);
constexpr scope::Color Enc_pen = scope::rgb(0, 128, 0);

// A canvas over the picture of the scope image. It lives for one drawing:
// the picture may be replaced between two, and every drawing sets its pen
// and its start point itself.
scope::Canvas Scope_canvas(vcl::Image* Scope) {
    return scope::Canvas(scope::bitmapOf(Scope->picture()));
}

// The counts are samples of 0 to 9999, so the scaled values are small; the
// sums and differences are taken in 64 bits all the same.
int32_t Scaled(int64_t Value, double Gain) {
    return int32_t(scope::scaled(Value, Gain));
}

// One segment of a trace, from where its last one ended to the sweep
// position, at rows measured from the centre line.
void Plot_segment(vcl::Image* Scope, const TTalk_state& State, scope::Color Pen, int32_t From,
                  int32_t To) {
    scope::Canvas Canvas = Scope_canvas(Scope);
    Canvas.setPenColor(Pen);
    const int64_t Y0 = int64_t(From) + Centre_row;
    const int64_t Y1 = int64_t(To) + Centre_row;
    Canvas.moveTo(State.Sweep_prev_x, Y0);
    Canvas.lineTo(State.Sweep_x, Y1);
    // Only the columns and rows the segment can have touched are shown
    // again, clipped to the picture (the sweep can lie far past its edge).
    const auto Clip = [](int64_t V, int Limit) { return int(std::clamp<int64_t>(V, -1, Limit)); };
    const QRect Area = QRect(QPoint(Clip(std::min(State.Sweep_prev_x, State.Sweep_x), Scope_width),
                                    Clip(std::min(Y0, Y1), Scope_height)),
                             QPoint(Clip(std::max(State.Sweep_prev_x, State.Sweep_x), Scope_width),
                                    Clip(std::max(Y0, Y1), Scope_height))) &
                       QRect(0, 0, Scope_width, Scope_height);
    if (!Area.isEmpty()) Scope->changed(Area);
}

} // namespace

void Tmain::Filter_sample() {
    Remove_spike(Talk_state.Step_hist);
    Remove_spike(Talk_state.Enc_hist);
    Talk_state.Step_val = Talk_state.Step_hist[0];
    Talk_state.Enc_val = Talk_state.Enc_hist[0];
    Plot_sample();
    Shift(Talk_state.Step_hist);
    Shift(Talk_state.Enc_hist);
}

void Tmain::Plot_sample() {
    // The sweep as the 5 ms ticks have carried it up to now, before anything
    // is drawn to it.
    Fast_TmrTimer(Fast_Tmr);
    const double Gain = Talk_state.Scope_gain;
    const int64_t Step = Talk_state.Step_val;
    const int64_t Enc = Talk_state.Enc_val;
    // The two error traces differ on purpose at gains below 1: "Error" rounds
    // each count before the subtraction, "Err + Step" only the difference.
    if (ck_Error->checked()) Plot_error(Scaled(Step, Gain) - Scaled(Enc, Gain));
    if (ck_step_enc->checked()) {
        Plot_step(Scaled(Step, Gain));
        Plot_enc(Scaled(Enc, Gain));
    }
    if (ck_err_step->checked()) {
        Plot_step(Scaled(Step, Gain));
        Plot_error(Scaled(Step - Enc, Gain));
    }
    Talk_state.Sweep_prev_x = Talk_state.Sweep_x;
    Talk_state.Sweep_x += Talk_state.Sweep_step;
    // The segments of this very sample go with the wipe.
    if (Talk_state.Sweep_x > Sweep_last_x) Clear_scope();
}

void Tmain::Plot_error(int32_t Value) {
    Plot_segment(scope, Talk_state, Error_pen, Talk_state.Last_err_y, Value);
    Talk_state.Last_err_y = Value;
}

void Tmain::Plot_step(int32_t Value) {
    Plot_segment(scope, Talk_state, Step_pen, Talk_state.Last_step_y, Value);
    Talk_state.Last_step_y = Value;
}

void Tmain::Plot_enc(int32_t Value) {
    Plot_segment(scope, Talk_state, Enc_pen, Talk_state.Last_enc_y, Value);
    Talk_state.Last_enc_y = Value;
}

void Tmain::Clear_scope() {
    // Ticks up to now belong to the sweep being wiped, not to the next one.
    Fast_TmrTimer(Fast_Tmr);
    // The first drawing gives the picture a white bitmap of the control's
    // size, which it keeps from then on.
    QImage& Picture = scope->picture();
    if (Picture.size() != QSize(Scope_width, Scope_height) ||
        Picture.format() != QImage::Format_RGB32) {
        QImage Fresh(Scope_width, Scope_height, QImage::Format_RGB32);
        Fresh.fill(Qt::white);
        scope->setPicture(Fresh);
    }

    scope::Canvas Canvas = Scope_canvas(scope);
    // Two columns short of the right edge: columns 578 and 579 keep whatever
    // the traces drew there, except where the grid rows cross them.
    Canvas.fillRect(0, 0, Scope_width - 2, Scope_height, Background);
    Canvas.setPenColor(Grid);
    for (int y = 0; y <= Scope_height; y += 30) {
        Canvas.moveTo(0, y);
        Canvas.lineTo(Scope_width, y);
    }
    for (int x = 0; x <= Scope_width; x += 50) {
        Canvas.moveTo(x, 0);
        Canvas.lineTo(x, Scope_height);
    }
    Canvas.moveTo(0, 0);
    Canvas.lineTo(0, Scope_height);
    scope->changed();
    // No pen outlives a drawing here: every trace segment sets its own colour
    // and start point, so the pen a clear would leave behind (red, at the
    // centre of the left edge) matters to nothing.

    Talk_state.Sweep_x = 0;
    Talk_state.Sweep_prev_x = 0;
}

void Tmain::ClearClick(QObject* /*Sender*/) {
    Clear_scope();
}

// The selection alone is the mode; it applies from the next sample on.
void Tmain::ck_ErrorClick(QObject* /*Sender*/) {}
void Tmain::ck_step_encClick(QObject* /*Sender*/) {}
void Tmain::ck_err_stepClick(QObject* /*Sender*/) {}

void Tmain::Vert_trackChange(QObject* /*Sender*/) {
    // Each caption is the count that lies one, two or three grid rows from
    // the centre at the new gain. Nothing is redrawn.
    struct Gain_step {
        double Gain;
        const char* Captions[3];
    };
    static const Gain_step Steps[] = {
        {0.25, {"120", "240", "360"}},
        {0.5, {"60", "120", "180"}},
        {1.0, {"30", "60", "90"}},
        {2.0, {"15", "30", "45"}},
    };
    const int Position = Vert_track->position();
    if (Position < 1 || Position > 4) return; // the track bar's range is 1 to 4
    const Gain_step& Step = Steps[Position - 1];
    Talk_state.Scope_gain = Step.Gain;
    m1->setCaption(Step.Captions[0]);
    m2->setCaption(Step.Captions[1]);
    m3->setCaption(Step.Captions[2]);
    n1->setCaption(QString("-") + Step.Captions[0]);
    n2->setCaption(QString("-") + Step.Captions[1]);
    n3->setCaption(QString("-") + Step.Captions[2]);
}

void Tmain::Horz_trackChange(QObject* /*Sender*/) {
    Fast_TmrTimer(Fast_Tmr); // the ticks so far went at the old step
    Talk_state.Sweep_step = Horz_track->position();
}

// The sweep runs on with time, samples or not; the edge is tested only when
// a sample is drawn. `Fast_Tmr` counts its 5 ms ticks rather than waking the
// program 200 times a second for them: every tick that has come due since the
// last call adds its step here, as if each had been delivered on its own.
// Called before the sweep is drawn to, wiped or given a new step, which are
// the only times it shows, so the picture is the one every tick would draw.
void Tmain::Fast_TmrTimer(QObject* /*Sender*/) {
    Talk_state.Sweep_x += Fast_Tmr->takeTicks() * Talk_state.Sweep_step;
}
