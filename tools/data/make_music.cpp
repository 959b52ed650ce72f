// make-music: synthesises the show's music loop, a dark and driving 16-bar piece in D minor at 135 BPM,
// and writes it as a 16-bit 44.1 kHz stereo WAV file. Everything comes from our own oscillators,
// envelopes, filters and noise. The loop is rendered circularly: notes that ring past the end of the
// loop are added back into its start, and the echo and reverb run round the loop until they settle, so
// the file repeats with no seam.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "write_file.h"

namespace {

const int kRate = 44100;
const int kBpm = 135;
const long kStepSamples = kRate * 60L / kBpm / 4; // one sixteenth note: exactly 4900 samples
const int kStepsPerBar = 16;
const int kBars = 16;
const long kLoopSamples = kStepSamples * kStepsPerBar * kBars;
// The file holds the loop less its last sample: an odd number of frames. SDL_mixer 1.2.12 leaves
// a whole audio buffer silent at a repeat whenever the track so far ends exactly at the end of a
// buffer, as 1225 buffers of 1024 frames did; an odd length ends there only after as many repeats
// as a buffer has frames. The seam from the dropped sample's neighbour to the first is as small.
const long kFileSamples = kLoopSamples - 1;
const double kPi = 3.14159265358979323846;

// A stereo sample.
struct Frame {
    double left, right;
};

// A stereo signal as long as the loop. Writes past its end wrap round into its start.
struct Bus {
    std::vector<float> left = std::vector<float>(kLoopSamples);
    std::vector<float> right = std::vector<float>(kLoopSamples);
};

// The buses that instruments play into: dry drums, dry music (which the kick ducks) and the two
// effect sends.
struct Mix {
    Bus drums, music, reverb_send, echo_send;
};

// How loud an instrument goes into each bus.
struct Route {
    bool ducked;
    double dry, reverb, echo;
};

// A small deterministic noise source (xorshift), seeded per note so the piece never changes.
struct Noise {
    uint32_t state;
    // Next value, uniform in [-1, 1).
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 2147483648.0 - 1.0;
    }
};

// A state-variable filter in trapezoidal form: stable at any cutoff, with low, band and high outputs.
struct Filter {
    double ic1 = 0, ic2 = 0;
    double low = 0, band = 0, high = 0;
    // Filters one sample with the given cutoff (Hz) and resonance (Q).
    void run(double x, double cutoff, double q)
    {
        double g = std::tan(kPi * std::min(cutoff, kRate * 0.45) / kRate);
        double k = 1.0 / q;
        double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        double v3 = x - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }
};

// A band-limited sawtooth and pulse oscillator (polyBLEP corrected).
struct Oscillator {
    double phase = 0;
    // Correction that rounds off a jump at phase 0 for a step of dt per sample.
    static double blep(double t, double dt)
    {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }
    // Moves on one sample at the given frequency.
    void advance(double freq)
    {
        phase += freq / kRate;
        phase -= std::floor(phase);
    }
    // Sawtooth value for the current phase.
    double saw(double freq) const { return 2.0 * phase - 1.0 - blep(phase, freq / kRate); }
    // Pulse value for the current phase and duty cycle.
    double pulse(double freq, double duty) const
    {
        double dt = freq / kRate;
        double shifted = phase + 1.0 - duty;
        shifted -= std::floor(shifted);
        return (phase < duty ? 1.0 : -1.0) + blep(phase, dt) - blep(shifted, dt);
    }
};

// Frequency (Hz) of a MIDI note number, detuned by some cents.
double note_freq(double note, double cents = 0.0)
{
    return 440.0 * std::pow(2.0, (note - 69.0 + cents / 100.0) / 12.0);
}

// Seconds of sample n.
double seconds(long n)
{
    return double(n) / kRate;
}

// Loop position (samples) of a sixteenth step, counted from the loop's start.
long step_start(int bar, int step)
{
    return (long(bar) * kStepsPerBar + step) * kStepSamples;
}

// Linear attack, hold and exponential release; t and all times in seconds.
double envelope(double t, double attack, double hold, double release)
{
    if (t < attack)
        return t / attack;
    if (t < attack + hold)
        return 1.0;
    return std::exp(-(t - attack - hold) / release);
}

// Adds one sample at a loop position, wrapping round the loop, to the buses the route names.
void play(Mix& mix, const Route& route, long pos, Frame f)
{
    long i = pos % kLoopSamples;
    Bus& dry = route.ducked ? mix.music : mix.drums;
    dry.left[i] += float(f.left * route.dry);
    dry.right[i] += float(f.right * route.dry);
    mix.reverb_send.left[i] += float(f.left * route.reverb);
    mix.reverb_send.right[i] += float(f.right * route.reverb);
    mix.echo_send.left[i] += float(f.left * route.echo);
    mix.echo_send.right[i] += float(f.right * route.echo);
}

// A mono sample placed in the stereo field; pan runs from -1 (left) to 1 (right).
Frame panned(double v, double pan)
{
    return {v * std::sqrt(0.5 * (1.0 - pan)), v * std::sqrt(0.5 * (1.0 + pan))};
}

// Kick drum: a sine that drops from a punchy 160 Hz to 47 Hz, with a short click on top.
void kick(Mix& mix, long start, double velocity)
{
    const Route route = {false, 1.0, 0.0, 0.0};
    Noise noise = {uint32_t(0x9E3779B9u ^ start)};
    Oscillator body;
    long length = long(1.0 * kRate);
    for (long n = 0; n < length; ++n) {
        double t = seconds(n);
        double freq = 47.0 + 113.0 * std::exp(-t / 0.03);
        body.advance(freq);
        double tone = std::sin(2.0 * kPi * body.phase) * envelope(t, 0.001, 0.02, 0.14);
        double click = noise.next() * std::exp(-t / 0.003) * 0.25;
        double v = std::tanh(1.8 * (tone + click)) * velocity;
        play(mix, route, start + n, panned(v, 0.0));
    }
}

// Snare: a short tuned body under band-passed noise, with a few clap-like bursts at the front.
void snare(Mix& mix, long start, double velocity)
{
    const Route route = {false, 0.9, 0.3, 0.0};
    Noise noise = {uint32_t(0x85EBCA6Bu ^ start)};
    Filter band;
    Oscillator body;
    long length = long(0.6 * kRate);
    for (long n = 0; n < length; ++n) {
        double t = seconds(n);
        body.advance(190.0 + 60.0 * std::exp(-t / 0.01));
        double tone = std::sin(2.0 * kPi * body.phase) * std::exp(-t / 0.05);
        double bursts = t < 0.03 ? 0.6 + 0.4 * std::cos(2.0 * kPi * t / 0.01) : 1.0;
        band.run(noise.next(), 2200.0, 0.9);
        double hiss = band.band * std::exp(-t / 0.12) * bursts;
        double v = std::tanh(1.3 * (0.6 * tone + 1.4 * hiss)) * velocity;
        play(mix, route, start + n, panned(v, 0.05));
    }
}

// Hi-hat: metallic square partials and noise, high-passed; open hats ring longer.
void hat(Mix& mix, long start, double velocity, bool open)
{
    const Route route = {false, 0.5, open ? 0.08 : 0.02, 0.0};
    const double ratios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};
    Noise noise = {uint32_t(0xC2B2AE35u ^ start)};
    Oscillator partials[6];
    Filter high;
    double decay = open ? 0.2 : 0.03;
    long length = long((open ? 0.9 : 0.2) * kRate);
    for (long n = 0; n < length; ++n) {
        double t = seconds(n);
        double metal = 0.0;
        for (int k = 0; k < 6; ++k) {
            partials[k].advance(330.0 * ratios[k]);
            metal += partials[k].phase < 0.5 ? 1.0 : -1.0;
        }
        high.run(metal * 0.12 + noise.next() * 0.7, 7500.0, 0.8);
        double v = high.high * envelope(t, 0.0005, 0.0, decay) * velocity;
        play(mix, route, start + n, panned(v, open ? -0.3 : 0.35));
    }
}

// Crash: a long wash of bright noise and metal, mostly into the reverb.
void crash(Mix& mix, long start, double velocity)
{
    const Route route = {false, 0.6, 0.35, 0.0};
    Noise noise_left = {uint32_t(0x27D4EB2Fu ^ start)}, noise_right = {uint32_t(0x165667B1u ^ start)};
    Filter high_left, high_right;
    long length = long(4.0 * kRate);
    for (long n = 0; n < length; ++n) {
        double t = seconds(n);
        double env = envelope(t, 0.002, 0.0, 0.7) * velocity;
        high_left.run(noise_left.next(), 5200.0, 0.7);
        high_right.run(noise_right.next(), 5200.0, 0.7);
        play(mix, route, start + n, {high_left.high * env, high_right.high * env});
    }
}

// Bass: a sawtooth with a sine sub, through a resonant low-pass that snaps open at each note.
void bass(Mix& mix, long start, double note, double accent)
{
    const Route route = {true, 2.2, 0.0, 0.0};
    Oscillator saw, sub;
    Filter low;
    double freq = note_freq(note);
    double hold = seconds(kStepSamples) * 0.8;
    long length = kStepSamples + long(0.1 * kRate);
    for (long n = 0; n < length; ++n) {
        double t = seconds(n);
        saw.advance(freq);
        sub.advance(freq);
        double cutoff = 160.0 + 1500.0 * accent * std::exp(-t / 0.07);
        low.run(saw.saw(freq), cutoff, 2.4);
        double v = std::tanh(1.5 * (low.low + 0.6 * std::sin(2.0 * kPi * sub.phase)));
        play(mix, route, start + n, panned(v * envelope(t, 0.003, hold, 0.012), 0.0));
    }
}

// Pad: one chord note as three detuned sawtooths per side, darkly low-passed, slow to swell and fade.
void pad_note(Mix& mix, long start, long duration, double note)
{
    const Route route = {true, 0.28, 0.35, 0.0};
    const double detune[3] = {-9.0, 0.0, 8.0};
    Oscillator left[3], right[3];
    Filter low_left, low_right;
    for (int k = 0; k < 3; ++k) {
        left[k].phase = 0.13 * k; // spread start phases so the voices do not begin in step
        right[k].phase = 0.41 + 0.17 * k;
    }
    double hold = seconds(duration) - 0.5;
    long length = duration + long(2.5 * kRate);
    for (long n = 0; n < length; ++n) {
        double t = seconds(n);
        double sum_left = 0.0, sum_right = 0.0;
        for (int k = 0; k < 3; ++k) {
            double fl = note_freq(note, detune[k] + 3.0), fr = note_freq(note, -detune[k] - 3.0);
            left[k].advance(fl);
            right[k].advance(fr);
            sum_left += left[k].saw(fl);
            sum_right += right[k].saw(fr);
        }
        double cutoff = 700.0 + 350.0 * std::sin(2.0 * kPi * t / 3.0);
        low_left.run(sum_left, cutoff, 0.9);
        low_right.run(sum_right, cutoff, 0.9);
        double env = envelope(t, 0.5, hold, 0.35) / 3.0;
        play(mix, route, start + n, {low_left.low * env, low_right.low * env});
    }
}

// Arpeggio pluck: a narrow pulse through a low-pass whose cutoff the caller sweeps.
void pluck(Mix& mix, long start, double note, double cutoff, double pan)
{
    const Route route = {true, 0.55, 0.12, 0.4};
    Oscillator osc;
    Filter low;
    double freq = note_freq(note);
    long length = long(0.6 * kRate);
    for (long n = 0; n < length; ++n) {
        double t = seconds(n);
        osc.advance(freq);
        low.run(osc.pulse(freq, 0.3), cutoff * (0.4 + 0.6 * std::exp(-t / 0.06)), 1.6);
        play(mix, route, start + n, panned(low.low * envelope(t, 0.002, 0.0, 0.08), pan));
    }
}

// Lead: two detuned sawtooths with a late vibrato, filtered, for the melody of the second half.
void lead_note(Mix& mix, long start, long duration, double note)
{
    const Route route = {true, 1.0, 0.3, 0.4};
    Oscillator a, b;
    Filter low;
    double hold = seconds(duration) - 0.02;
    long length = duration + long(0.7 * kRate);
    for (long n = 0; n < length; ++n) {
        double t = seconds(n);
        double vibrato = 0.25 * std::min(1.0, t / 0.4) * std::sin(2.0 * kPi * 5.5 * t);
        double fa = note_freq(note + vibrato, -6.0), fb = note_freq(note + vibrato, 6.0);
        a.advance(fa);
        b.advance(fb);
        low.run(a.saw(fa) + b.saw(fb), 900.0 + 2600.0 * std::exp(-t / 0.18), 1.3);
        double v = low.low * 0.5 * envelope(t, 0.008, hold, 0.09);
        play(mix, route, start + n, panned(v, 0.1));
    }
}

// The chord of each two-bar stretch: D minor, B flat, G minor, A major (the dark harmonic-minor turn).
struct Chord {
    int root;        // bass note
    int voicing[4];  // pad notes
    int arpeggio[4]; // arpeggio notes, low to high
};

const Chord kChords[4] = {
    {38, {50, 57, 62, 65}, {62, 65, 69, 74}},
    {34, {46, 58, 62, 65}, {58, 62, 65, 70}},
    {31, {43, 58, 62, 67}, {55, 58, 62, 67}},
    {33, {45, 57, 61, 64}, {57, 61, 64, 69}},
};

// The chord under a bar.
const Chord& chord_at(int bar)
{
    return kChords[(bar / 2) % 4];
}

// Drums: four-to-the-floor kick, snare on two and four, sixteenth hats with open off-beats, a fill
// before the loop comes round and a crash where it starts and at the half.
void drum_track(Mix& mix)
{
    const double hat_accents[4] = {0.3, 0.45, 0.8, 0.45};
    for (int bar = 0; bar < kBars; ++bar) {
        for (int beat = 0; beat < 4; ++beat) {
            kick(mix, step_start(bar, beat * 4), 0.95);
            bool fill = bar == kBars - 1 && beat == 3;
            if (beat % 2 == 1 && !fill)
                snare(mix, step_start(bar, beat * 4), 0.8);
            for (int s = 0; s < 4; ++s) {
                bool open = s == 2 && bar >= 4;
                hat(mix, step_start(bar, beat * 4 + s), hat_accents[s], open);
                if (fill)
                    snare(mix, step_start(bar, beat * 4 + s), 0.35 + 0.15 * s);
            }
        }
    }
    crash(mix, step_start(0, 0), 0.5);
    crash(mix, step_start(8, 0), 0.4);
}

// Rolling bass: three sixteenths after every kick, on the chord root, rising to the fifth or octave at
// the end of each bar.
void bass_track(Mix& mix)
{
    for (int bar = 0; bar < kBars; ++bar) {
        int root = chord_at(bar).root;
        for (int beat = 0; beat < 4; ++beat) {
            for (int s = 1; s < 4; ++s) {
                int note = root;
                if (beat == 3 && s == 2)
                    note = root + 7;
                if (beat == 3 && s == 3)
                    note = root + 12;
                double accent = s == 2 ? 1.0 : 0.55;
                bass(mix, step_start(bar, beat * 4 + s), note, accent);
            }
        }
    }
}

// Pad: each chord held for two bars, from the fifth bar on (the opening bars leave it out).
void pad_track(Mix& mix)
{
    for (int bar = 4; bar < kBars; bar += 2) {
        for (int note : chord_at(bar).voicing)
            pad_note(mix, step_start(bar, 0), 2 * kStepsPerBar * kStepSamples, note);
    }
}

// Arpeggio: sixteenths up and down the chord, filter opening over the first half and staying bright.
void arpeggio_track(Mix& mix)
{
    const int order[8] = {0, 1, 2, 3, 2, 1, 3, 1};
    for (int bar = 0; bar < kBars; ++bar) {
        double cutoff = bar < 8 ? 500.0 * std::pow(6.0, bar / 7.0) : 2600.0;
        for (int s = 0; s < kStepsPerBar; ++s) {
            int note = chord_at(bar).arpeggio[order[s % 8]];
            pluck(mix, step_start(bar, s), note, cutoff, s % 2 ? 0.45 : -0.45);
        }
    }
}

// Lead: an eight-bar melody over the chords in the second half, four two-bar phrases on one rhythm.
void lead_track(Mix& mix)
{
    const int starts[9] = {0, 3, 6, 8, 10, 12, 14, 16, 28}; // sixteenth steps into the phrase
    const int lengths[9] = {3, 3, 2, 2, 2, 2, 2, 8, 4};     // in sixteenth steps
    const int notes[4][9] = {
        {74, 69, 77, 76, 74, 72, 69, 74, 72},
        {74, 70, 77, 79, 77, 74, 70, 72, 74},
        {79, 74, 82, 81, 79, 77, 74, 79, 77},
        {73, 76, 81, 79, 77, 76, 73, 76, 73},
    };
    for (int phrase = 0; phrase < 4; ++phrase) {
        int bar = 8 + 2 * phrase;
        for (int k = 0; k < 9; ++k)
            lead_note(mix, step_start(bar, starts[k]), lengths[k] * kStepSamples, notes[phrase][k]);
    }
}

// Gain of the ducked music at a loop position: it dips just after every beat, under the kick.
double duck_gain(long pos)
{
    double t = seconds(pos % (4 * kStepSamples));
    return 1.0 - 0.6 * (1.0 - std::exp(-t / 0.004)) * std::exp(-t / 0.1);
}

// Runs a stereo effect over the loop as if it had been playing forever: the loop is fed through it
// `passes` times and only the last pass is kept, so tails from the end reach the start.
template <class Effect> Bus run_round(const Bus& in, Effect& effect, int passes)
{
    Bus out;
    for (int pass = 0; pass < passes; ++pass) {
        for (long i = 0; i < kLoopSamples; ++i) {
            Frame f = effect.process({in.left[i], in.right[i]});
            out.left[i] = float(f.left);
            out.right[i] = float(f.right);
        }
    }
    return out;
}

// A delay line of fixed length.
struct DelayLine {
    std::vector<double> buffer;
    size_t pos = 0;
    // A silent line of the given length in samples.
    explicit DelayLine(size_t length) : buffer(length) {}
    // The sample written `length` samples ago.
    double read() const { return buffer[pos]; }
    // Stores a sample and moves on.
    void write(double v)
    {
        buffer[pos] = v;
        pos = (pos + 1) % buffer.size();
    }
};

// Ping-pong echo on the dotted eighth, each repeat darker than the last.
struct Echo {
    DelayLine left{size_t(3 * kStepSamples)}, right{size_t(3 * kStepSamples)};
    double damp_left = 0, damp_right = 0;
    // One stereo sample through the echo; returns only the echoes.
    Frame process(Frame in)
    {
        const double feedback = 0.45, damping = 0.35;
        double out_left = left.read(), out_right = right.read();
        damp_left += (1.0 - damping) * (out_right - damp_left);
        damp_right += (1.0 - damping) * (out_left - damp_right);
        left.write(0.5 * (in.left + in.right) + feedback * damp_left);
        right.write(feedback * damp_right);
        return {out_left, out_right};
    }
};

// A feedback comb with a low-pass in its loop: one echo path of the reverb.
struct Comb {
    DelayLine line;
    double store = 0;
    // A silent comb of the given length in samples.
    explicit Comb(size_t length) : line(length) {}
    // One sample through the comb.
    double process(double in, double feedback, double damping)
    {
        double out = line.read();
        store = out * (1.0 - damping) + store * damping;
        line.write(in + store * feedback);
        return out;
    }
};

// An all-pass diffuser of the reverb.
struct Allpass {
    DelayLine line;
    // A silent all-pass of the given length in samples.
    explicit Allpass(size_t length) : line(length) {}
    // One sample through the all-pass.
    double process(double in)
    {
        double delayed = line.read();
        line.write(in + delayed * 0.5);
        return delayed - in;
    }
};

// A room reverb: parallel damped combs into series all-passes, a little longer on the right.
struct Reverb {
    std::vector<Comb> combs_left, combs_right;
    std::vector<Allpass> passes_left, passes_right;
    // Builds the comb and all-pass banks; the right side is spread by a few samples.
    Reverb()
    {
        const size_t comb_lengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        const size_t allpass_lengths[4] = {556, 441, 341, 225};
        const size_t spread = 23;
        for (size_t length : comb_lengths) {
            combs_left.emplace_back(length);
            combs_right.emplace_back(length + spread);
        }
        for (size_t length : allpass_lengths) {
            passes_left.emplace_back(length);
            passes_right.emplace_back(length + spread);
        }
    }
    // One stereo sample through the room; returns only the reverberation.
    Frame process(Frame in)
    {
        const double feedback = 0.84, damping = 0.3, input_gain = 0.03;
        double mono = (in.left + in.right) * input_gain;
        double left = 0.0, right = 0.0;
        for (size_t k = 0; k < combs_left.size(); ++k) {
            left += combs_left[k].process(mono, feedback, damping);
            right += combs_right[k].process(mono, feedback, damping);
        }
        for (size_t k = 0; k < passes_left.size(); ++k) {
            left = passes_left[k].process(left);
            right = passes_right[k].process(right);
        }
        return {left, right};
    }
};

// A high-pass at about 12 Hz that removes any DC offset from the final mix.
struct DcBlocker {
    double last_in_left = 0, last_in_right = 0, last_out_left = 0, last_out_right = 0;
    // One stereo sample through the blocker.
    Frame process(Frame in)
    {
        const double pole = 1.0 - 2.0 * kPi * 12.0 / kRate;
        last_out_left = in.left - last_in_left + pole * last_out_left;
        last_out_right = in.right - last_in_right + pole * last_out_right;
        last_in_left = in.left;
        last_in_right = in.right;
        return {last_out_left, last_out_right};
    }
};

// Plays every track into the buses, ducks the music under the kick and mixes in the effects.
Bus render_loop()
{
    Mix mix;
    drum_track(mix);
    bass_track(mix);
    pad_track(mix);
    arpeggio_track(mix);
    lead_track(mix);

    Echo echo;
    Reverb reverb;
    Bus echoes = run_round(mix.echo_send, echo, 3);
    for (long i = 0; i < kLoopSamples; ++i) {
        mix.reverb_send.left[i] += 0.5f * echoes.left[i];
        mix.reverb_send.right[i] += 0.5f * echoes.right[i];
    }
    Bus room = run_round(mix.reverb_send, reverb, 2);

    const float music_gain = 0.55f, echo_gain = 0.35f, room_gain = 0.6f;
    Bus sum;
    for (long i = 0; i < kLoopSamples; ++i) {
        float duck = float(duck_gain(i));
        sum.left[i] = mix.drums.left[i] + music_gain * duck * mix.music.left[i] + echo_gain * echoes.left[i] +
                      room_gain * room.left[i];
        sum.right[i] = mix.drums.right[i] + music_gain * duck * mix.music.right[i] +
                       echo_gain * echoes.right[i] + room_gain * room.right[i];
    }
    DcBlocker blocker;
    return run_round(sum, blocker, 3);
}

// Scales the loop so its highest peak sits at -1.5 dBFS, leaving the encoder room to overshoot.
void normalise(Bus& bus)
{
    float peak = 0.0f;
    for (long i = 0; i < kLoopSamples; ++i)
        peak = std::max({peak, std::abs(bus.left[i]), std::abs(bus.right[i])});
    const float target = float(std::pow(10.0, -1.5 / 20.0));
    float gain = peak > 0.0f ? target / peak : 1.0f;
    for (long i = 0; i < kLoopSamples; ++i) {
        bus.left[i] *= gain;
        bus.right[i] *= gain;
    }
}

// Appends a little-endian number of the given byte count.
void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out.push_back(uint8_t(v >> (8 * k)));
}

// Encodes the loop, less its last sample, as a 16-bit PCM stereo WAV file.
std::vector<uint8_t> encode_wav(const Bus& bus)
{
    const uint32_t data_bytes = uint32_t(kFileSamples * 4);
    std::vector<uint8_t> wav;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    put_le(wav, 36 + data_bytes, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(wav, 16, 4);        // format chunk size
    put_le(wav, 1, 2);         // PCM
    put_le(wav, 2, 2);         // channels
    put_le(wav, kRate, 4);     // sample rate
    put_le(wav, kRate * 4, 4); // bytes per second
    put_le(wav, 4, 2);         // bytes per frame
    put_le(wav, 16, 2);        // bits per sample
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put_le(wav, data_bytes, 4);
    for (long i = 0; i < kFileSamples; ++i) {
        for (float v : {bus.left[i], bus.right[i]}) {
            long s = std::lround(std::clamp(double(v), -1.0, 1.0) * 32767.0);
            put_le(wav, uint32_t(int16_t(s)) & 0xFFFFu, 2);
        }
    }
    return wav;
}

} // namespace

// Usage: make-music OUTPUT.wav
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    Bus loop = render_loop();
    normalise(loop);
    if (!write_file(argv[1], encode_wav(loop))) {
        std::fprintf(stderr, "make-music: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
