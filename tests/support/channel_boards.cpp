/*
 * Builds a board and its definition side by side: both get the same outline, and each edge pad is
 * placed on the board and repeated in the definition as a fixed part. The parts of a channel are
 * tied by nets with its own prefix, CH1_, CH2_ and so on, while VBAT, VCC and GND run across
 * channels. The ratsnest is drawn last, from the pile positions, once every part exists.
 */
#include "support/channel_boards.h"

#include <string>
#include <vector>

#include "support/builders.h"

namespace BvTest {

using AIPcbMetrics::Part;

Part powerSwitch(const std::string& ref, const std::string& gate, const std::string& drain, const std::string& source,
                 double x, double y) {
    Part p = part(ref, x, y, -2.5, -3, 2.5, 3);
    p.footprint = "PowerPAK_SO-8";
    p.value = "40V 2mOhm";
    const double xs[4] = {-1.905, -0.635, 0.635, 1.905};
    for (int i = 0; i < 3; ++i) p.pads.push_back(pad(std::to_string(i + 1), source, xs[i], 2.5, 0.6, 1.0));
    p.pads.push_back(pad("4", gate, xs[3], 2.5, 0.6, 1.0));
    for (int i = 0; i < 4; ++i) p.pads.push_back(pad(std::to_string(i + 5), drain, xs[i], -2.5, 0.6, 1.0));
    return p;
}

Part twoPad(const std::string& ref, const std::string& a, const std::string& b, double x, double y,
            const std::string& value) {
    Part p = part(ref, x, y, -1.0, -0.6, 1.0, 0.6);
    p.footprint = "0603";
    p.value = value;
    p.pads.push_back(pad("1", a, -0.75, 0, 0.8, 0.9));
    p.pads.push_back(pad("2", b, 0.75, 0, 0.8, 0.9));
    return p;
}

Part soic8(const std::string& ref, const std::vector<std::string>& nets, const std::string& value, double x,
           double y) {
    Part p = part(ref, x, y, -2.5, -2.5, 2.5, 2.5);
    p.footprint = "SOIC-8";
    p.value = value;
    for (int i = 0; i < 8; ++i) {
        const double px = i < 4 ? -2.2 : 2.2;
        // The left side runs from -1.905 at i = 0 to 1.905 at i = 3; the right side starts at
        // 1.905 at i = 4 and comes back, so pins 4 and 5 face each other.
        const double py = i < 4 ? -1.905 + 1.27 * i : 1.905 - 1.27 * (i - 4);
        p.pads.push_back(pad(std::to_string(i + 1), nets[static_cast<std::size_t>(i)], px, py, 1.2, 0.6));
    }
    return p;
}

ChannelBoard channelBoard(int channels) {
    // Channels come in facing pairs, so the count is raised to an even one: 1 gives 2 and 5 gives
    // 6. Six make three columns and a board 90 by 40.
    if (channels < 2) channels = 2;
    if (channels % 2) ++channels;
    const int across = channels / 2;
    ChannelBoard out;
    AIPcbMetrics::Board& b = out.board;
    const double width = 30.0 * across, height = 40.0;
    b.hasOutline = true;
    b.outlineMaxX = width;
    b.outlineMaxY = height;
    b.copperLayers = 2;
    AIBoardDefinition::Definition& d = out.definition;
    d.hasOutline = true;
    d.outline = {{0, 0}, {width, 0}, {width, height}, {0, height}};

    // The pile is a row at y = 50, under the board's lower edge at 40. The first part lands at x =
    // 9, the next at 16; a step of 7 keeps the 5-wide switches and drivers 2 apart.
    double pile = 2;
    const auto next = [&]() {
        pile += 7;
        return pile;
    };
    Part connector = part("J1", next(), height + 10, -2, -1.5 * channels - 1, 2, 1.5 * channels + 1);
    connector.footprint = "PinHeader_1x" + std::to_string(channels + 2);
    for (int k = 1; k <= channels; ++k)
        connector.pads.push_back(pad(std::to_string(k), "CH" + std::to_string(k) + "_IN", 0, -1.5 * channels + 3.0 * (k - 1),
                                     1.7, 1.7));
    connector.pads.push_back(pad(std::to_string(channels + 1), "VCC", 0, 1.5 * channels, 1.7, 1.7));
    connector.pads.push_back(pad(std::to_string(channels + 2), "GND", 0, 1.5 * channels + 1, 1.7, 1.7));
    b.parts.push_back(connector);

    for (int k = 1; k <= channels; ++k) {
        const std::string ch = "CH" + std::to_string(k) + "_";
        const std::string n = std::to_string(k);
        const double y = height + 10;
        b.parts.push_back(powerSwitch("Q" + std::to_string(2 * k - 1), ch + "GH", "VBAT", ch + "PH", next(), y));
        b.parts.push_back(powerSwitch("Q" + std::to_string(2 * k), ch + "GL", ch + "PH", "GND", next(), y));
        b.parts.push_back(soic8("U" + n, {ch + "IN", "VCC", "GND", ch + "GLD", ch + "PH", ch + "GHD", ch + "BST", "VCC"},
                                "gate driver", next(), y));
        b.parts.push_back(twoPad("R" + std::to_string(2 * k - 1), ch + "GHD", ch + "GH", next(), y, "10R"));
        b.parts.push_back(twoPad("R" + std::to_string(2 * k), ch + "GLD", ch + "GL", next(), y, "10R"));
        b.parts.push_back(twoPad("C" + n, ch + "BST", ch + "PH", next(), y, "100n"));
        b.parts.push_back(twoPad("C" + std::to_string(100 + k), "VBAT", "GND", next(), y, "10u"));

        const bool topEdge = k <= across;
        const int column = topEdge ? k - 1 : k - 1 - across;
        // With six channels, k = 3 is column 2 on the top edge, at (75, 2), and k = 4 is column 0
        // on the bottom, at (15, 38). The 4-high pad then ends exactly on the edge.
        const double px = 15.0 + 30.0 * column, py = topEdge ? 2.0 : height - 2.0;
        Part lead = part("PAD" + n, px, py, -1.5, -2.0, 1.5, 2.0, topEdge ? 0 : 180);
        lead.footprint = "SolderWirePad_1x01";
        lead.pads.push_back(pad("1", ch + "PH", 0, 0, 3.0, 4.0));
        b.parts.push_back(lead);
        AIBoardDefinition::FixedPart pin;
        pin.ref = lead.ref;
        pin.at = {px, py};
        pin.rotationDeg = topEdge ? 0 : 180;
        pin.why = "phase wire pad by the motor lead";
        d.fixedParts.push_back(pin);
    }
    // The default limit of 16 pads drops the big shared nets: GND has 5 pads per channel and one
    // on the connector, so its 11 with two channels are linked and its 21 with four are not. A
    // phase net has 10 and is linked.
    addRatsnest(b);
    return out;
}

} // namespace BvTest
