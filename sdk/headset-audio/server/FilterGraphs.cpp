/*
 * Builds the argument text of two filter-chain modules: a ten-band equaliser sink that plays into
 * a target sink, and a mono voice-effect source that reads a target microphone. A Stage carries
 * node and link text plus its entry and exit ports. Graph concatenates stages and links each exit
 * to the next entry. The selector and echo values from VoiceControls are written into the voice
 * graph text by VoiceModuleArgs, through ControlBlock and ControlValue.
 */
#include "FilterGraphs.h"

#include <cstdio>

namespace korvalis::audioconf {
namespace {

// Gives at most six significant digits: 0.004 prints "0.004" and 1000000 prints "1e+06".
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// A chain of stages; each stage names its nodes, inner links, and its entry and exit ports.
struct Stage {
    std::string nodes;
    std::string links;
    std::string in;
    std::string out;
};

// Needs at least one stage, because it reads front() and back() for the graph's outer ports.
std::string Graph(const std::vector<Stage>& stages)
{
    std::string nodes;
    std::string links;
    for (size_t i = 0; i < stages.size(); ++i) {
        nodes += stages[i].nodes;
        links += stages[i].links;
        if (i > 0) {
            // Connects the previous stage's exit to this stage's entry, making a serial chain.
            links += "{ output = \"" + stages[i - 1].out + "\" input = \"" + stages[i].in + "\" } ";
        }
    }
    return "filter.graph = { nodes = [ " + nodes + "] links = [ " + links + "] inputs = [ \"" + stages.front().in +
           "\" ] outputs = [ \"" + stages.back().out + "\" ] } ";
}

// A single LADSPA node whose own ports are the entry and exit, so the stage needs no inner links.
Stage PitchStage(const std::string& name, double semitones)
{
    return {"{ type = ladspa name = " + name +
                " plugin = \"ladspa-rubberband\" label = \"rubberband-r3-pitchshifter-mono\" control = { \"Semitones\" = " +
                Number(semitones) + " \"Formant Preserving\" = 0 \"Wet-Dry Mix\" = 0 } } ",
            "", name + ":Input", name + ":Output"};
}

// The input split into a direct path and delayed copies, summed by a mixer.
Stage TapStage(const std::string& name, const std::vector<std::pair<double, double>>& taps /* delay s, gain */,
               double directGain)
{
    // A copy node fans the input out: mixer input 1 takes the direct path at directGain, and input
    // i+2 takes tap i after its delay. For the hall, Gain 1 is 0.8, Gain 2 is 0.5 after 0.18 s and
    // Gain 3 is 0.25 after 0.36 s.
    Stage s;
    s.nodes += "{ type = builtin name = " + name + "_in label = copy } ";
    s.nodes += "{ type = builtin name = " + name + "_mix label = mixer control = { \"Gain 1\" = " + Number(directGain);
    for (size_t i = 0; i < taps.size(); ++i) {
        s.nodes += " \"Gain " + std::to_string(i + 2) + "\" = " + Number(taps[i].second);
    }
    s.nodes += " } } ";
    s.links += "{ output = \"" + name + "_in:Out\" input = \"" + name + "_mix:In 1\" } ";
    for (size_t i = 0; i < taps.size(); ++i) {
        const std::string d = name + "_d" + std::to_string(i + 1);
        // max-delay is set 0.1 s above the tap's delay so that the configured delay fits the
        // node's buffer.
        s.nodes += "{ type = builtin name = " + d + " label = delay config = { \"max-delay\" = " +
                   Number(taps[i].first + 0.1) + " } control = { \"Delay (s)\" = " + Number(taps[i].first) + " } } ";
        s.links += "{ output = \"" + name + "_in:Out\" input = \"" + d + ":In\" } ";
        s.links += "{ output = \"" + d + ":Out\" input = \"" + name + "_mix:In " + std::to_string(i + 2) + "\" } ";
    }
    s.in = name + "_in:In";
    s.out = name + "_mix:Out";
    return s;
}

// A node's control block with the values of the given controls that name it ("select:Gain 2").
std::string ControlBlock(const std::string& node, const Controls& controls)
{
    std::string block;
    for (const auto& [name, value] : controls) {
        // Matches by prefix, so for node "select" the entry "select:Gain 2" becomes "Gain 2" =
        // value. When nothing matches, no control block is written at all.
        if (name.rfind(node + ":", 0) == 0) {
            block += "\"" + name.substr(node.size() + 1) + "\" = " + Number(value) + " ";
        }
    }
    return block.empty() ? std::string() : "control = { " + block + "} ";
}

double ControlValue(const Controls& controls, const std::string& name)
{
    for (const auto& [n, value] : controls) {
        if (n == name) {
            return value;
        }
    }
    // An absent control reads as 0, which leaves the echo taps silent.
    return 0;
}

// Selector inputs: 1 dry, then one per effect in VoiceEffect order.
constexpr int kSelectorInputs = 1 + kVoiceEffectCount;
// The echo's tap gains while it is on, for the 0.25 s and 0.5 s taps.
constexpr double kMicEchoGains[2] = {0.45, 0.2};

} // namespace

// Quotes text for the argument string: control characters are dropped, and quotes and backslashes
// are escaped, so a"b becomes "a\"b".
std::string SpaString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            continue;
        }
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string EqGainControl(int band)
{
    // Band 0 gives "eq_1:Gain", matching the node names that EqualiserModuleArgs writes.
    return "eq_" + std::to_string(band + 1) + ":Gain";
}

std::string EqualiserModuleArgs(const std::string& targetSink, const std::string& description,
                                const std::array<double, kEqBandCount>& gains)
{
    Stage s;
    // Nodes eq_1 to eq_10 run in series; each takes its filter label, frequency and Q from
    // kEqBands, with the gain given for its band.
    for (int b = 0; b < kEqBandCount; ++b) {
        const std::string name = "eq_" + std::to_string(b + 1);
        s.nodes += "{ type = builtin name = " + name + " label = " + kEqBands[b].label + " control = { \"Freq\" = " +
                   Number(kEqBands[b].frequency) + " \"Q\" = " + Number(kEqBands[b].q) + " \"Gain\" = " +
                   Number(gains[b]) + " } } ";
        if (b > 0) {
            s.links += "{ output = \"eq_" + std::to_string(b) + ":Out\" input = \"" + name + ":In\" } ";
        }
    }
    s.in = "eq_1:In";
    s.out = "eq_" + std::to_string(kEqBandCount) + ":Out";
    // The virtual sink is named kEqSinkName, and its playback side targets targetSink. Both sides
    // carry korvalis.virtual, so MatchHeadsetDevices skips them.
    return "{ node.description = " + SpaString(description) + " media.name = " + SpaString(description) + " " +
           Graph({s}) + "audio.channels = 2 audio.position = [ FL FR ] " +
           "capture.props = { node.name = \"" + kEqSinkName + "\" media.class = \"Audio/Sink\" korvalis.virtual = 1 } " +
           "playback.props = { node.name = \"" + kEqSinkName + ".output\" node.passive = true " +
           "node.dont-reconnect = true korvalis.virtual = 1 target.object = " + SpaString(targetSink) +
           " node.target = " + SpaString(targetSink) + " } }";
}

Controls VoiceControls(bool effectOn, VoiceEffect effect, bool echo)
{
    Controls controls;
    // Exactly one selector input gets gain 1: input 1, the dry path, when the effect is off,
    // otherwise input effect+2. For example, effect index 2 sets Gain 4.
    const int chosen = effectOn ? 2 + static_cast<int>(effect) : 1;
    for (int i = 1; i <= kSelectorInputs; ++i) {
        controls.emplace_back("select:Gain " + std::to_string(i), i == chosen ? 1.0f : 0.0f);
    }
    controls.emplace_back("echo_mix:Gain 2", echo ? static_cast<float>(kMicEchoGains[0]) : 0.0f);
    controls.emplace_back("echo_mix:Gain 3", echo ? static_cast<float>(kMicEchoGains[1]) : 0.0f);
    return controls;
}

std::string VoiceModuleArgs(const std::string& targetSource, const std::string& description,
                            const Controls& controls)
{
    // The effects side by side, each fed from the split input, summed by the selector.
    const Stage effects[kVoiceEffectCount] = {
        PitchStage("up", kPitchShiftSemitones),
        PitchStage("down", -kPitchShiftSemitones),
        // A dense comb of short delays: the metallic, buzzing timbre of a robot voice.
        TapStage("robot", {{0.004, 0.45}, {0.008, 0.4}, {0.012, 0.35}, {0.016, 0.3}}, 0.45),
        TapStage("hall", {{0.18, 0.5}, {0.36, 0.25}}, 0.8),
    };
    Stage select;
    select.nodes = "{ type = builtin name = split label = copy } { type = builtin name = select label = mixer " +
                   ControlBlock("select", controls) + "} ";
    select.links = "{ output = \"split:Out\" input = \"select:In 1\" } ";
    for (int i = 0; i < kVoiceEffectCount; ++i) {
        select.nodes += effects[i].nodes;
        select.links += effects[i].links;
        // The split feeds the dry input and every effect's entry in parallel; the selector's gains
        // decide which one is heard.
        select.links += "{ output = \"split:Out\" input = \"" + effects[i].in + "\" } ";
        select.links += "{ output = \"" + effects[i].out + "\" input = \"select:In " + std::to_string(i + 2) + "\" } ";
    }
    select.in = "split:In";
    select.out = "select:Out";

    // The microphone echo: its taps at the gains the controls give (0 while it is off).
    const Stage echo = TapStage("echo", {{0.25, ControlValue(controls, "echo_mix:Gain 2")},
                                         {0.5, ControlValue(controls, "echo_mix:Gain 3")}}, 1.0);
    // The chain is mono; its capture side reads targetSource, and its playback side appears as an
    // Audio/Source named kVoiceSourceName.
    return "{ node.description = " + SpaString(description) + " media.name = " + SpaString(description) + " " +
           Graph({select, echo}) + "audio.channels = 1 audio.position = [ MONO ] " +
           "capture.props = { node.name = \"" + kVoiceSourceName + ".input\" node.passive = true " +
           "node.dont-reconnect = true korvalis.virtual = 1 target.object = " + SpaString(targetSource) +
           " node.target = " + SpaString(targetSource) + " } " +
           "playback.props = { node.name = \"" + kVoiceSourceName + "\" media.class = \"Audio/Source\" " +
           "korvalis.virtual = 1 } }";
}

} // namespace korvalis::audioconf
