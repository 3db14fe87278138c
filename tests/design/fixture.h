/*
 * Builds a whole Design in memory, without reading a schematic or board file. Each component's
 * pins carry the names of their nets, and the net table is worked out from those pins, so the
 * wiring is written down in one place. On top of that the board function adds footprints, routing,
 * a recognised block and a fixed list of findings. The two JSON texts join the board through
 * library ids, values and reference prefixes, so a renamed part must be renamed in them too. The
 * temporary folder gives tests real files to load such texts from.
 */
#pragma once
// A small sensor board used across the design tests: a step-down regulator feeding a
// microcontroller and a humidity sensor, powered from a USB-C receptacle; with the
// contract file and local overlay that cover its parts.

#include "design/design_graph.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fixture {

using namespace AIGraph;

// Each inner list in pins is one pin, in the order number, name, electrical type, net. All four
// strings must be present because they are read by index without a size check. An empty net means
// the pin is unconnected, and an empty outer list gives a part without pins, as for H1.
inline Component part(const std::string& ref, const std::string& value, const std::string& libId,
                      const std::string& footprint, int sheet,
                      std::vector<std::vector<std::string>> pins) {
    Component c;
    c.ref = ref;
    c.value = value;
    c.libId = libId;
    c.footprint = footprint;
    c.sheet = sheet;
    for (auto& p : pins) c.pins.push_back({p[0], p[1], p[2], p[3]});
    return c;
}

// Pin 1 goes to net a and pin 2 to net b, both unnamed and passive. The order shows in later
// texts: R1 with "+3V3", "FB" makes R1:2 the pin on FB. A two-pin part whose pin names matter,
// such as the LED D2 with K and A, is built with part() instead.
inline Component twoPin(const std::string& ref, const std::string& value, const std::string& libId,
                        const std::string& footprint, int sheet, const std::string& a, const std::string& b) {
    return part(ref, value, libId, footprint, sheet, {{"1", "", "passive", a}, {"2", "", "passive", b}});
}

// Nets with their REF:PIN lists derived from the components' pins.
inline void buildNets(Design& d) {
    // Pins are visited in component order and then pin order, and the net lists keep that order:
    // FB becomes U1:5, R1:2, R2:1. Reordering the components therefore changes expected texts that
    // print those lists. Run this once per design, since a second run would append every pin
    // again.
    for (const Component& c : d.components)
        for (const Pin& p : c.pins) {
            // Without this skip, all unconnected pins would be gathered into one net with an empty
            // name, and would look wired to each other.
            if (p.net.empty()) continue;
            // Indexing creates the net the first time a pin names it and finds the same one
            // afterwards, so no separate list of nets has to be kept in step with the parts.
            Net& n = d.nets[p.net];
            n.name = p.net;
            n.pins.push_back(c.ref + ":" + p.number);
        }
    // Kinds are set by exact name once all nets exist. A net not listed here keeps its default
    // kind, so a new rail such as "+1V8" would count as an ordinary signal until its name is
    // added.
    for (auto& [name, n] : d.nets) {
        if (name == "GND") n.kind = kNetGnd;
        else if (name == "+5V" || name == "+3V3" || name == "VBUS") n.kind = kNetSupply;
    }
}

// Every call builds a new Design and returns it by value, so a test can change its board without
// affecting another. The totals that the expected texts rely on are 32 components, 22 nets and 30
// footprints.
inline Design sensorBoard() {
    Design d;
    d.name = "sensor_node";
    // A component's sheet number is an index into this list: 0 is the root, 1 Power, 2 MCU, 3 USB.
    // The number inside each entry is the parent's index, -1 for the root, so the order must not
    // change. The third string is the title a sheet is drawn under, and MCU leaves it empty to
    // cover a sheet without one.
    d.sheets = {{"", "sensor_node", "", -1, true},
                {"", "Power", "Power Supply", 0, false},
                {"", "MCU", "", 0, false},
                {"", "USB", "USB-C Input", 0, false}};

    const std::string r0402 = "Resistor_SMD:R_0402_1005Metric", c0402 = "Capacitor_SMD:C_0402_1005Metric";
    const std::string c0805 = "Capacitor_SMD:C_0805_2012Metric";
    // Position matters at both ends of this list: U1 must stay first and H1 last, because the
    // statements after it reach them by index and by back(). New parts belong in between.
    d.components = {
        part("U1", "TPS62130", "Regulator_Switching:TPS62130", "Package_DFN_QFN:QFN-16-1EP_3x3mm_P0.5mm", 1,
             {{"1", "SW", "power_out", "SW"},
              {"2", "SW", "power_out", "SW"},
              {"4", "PG", "open_collector", "PGOOD"},
              {"5", "FB", "input", "FB"},
              {"6", "AGND", "power_in", "GND"},
              {"9", "SS/TR", "passive", "SS"},
              {"10", "AVIN", "power_in", "+5V"},
              {"11", "PVIN", "power_in", "+5V"},
              {"13", "EN", "input", "+5V"},
              {"14", "VOS", "input", "+3V3"},
              {"15", "PGND", "power_in", "GND"},
              {"17", "EP", "passive", "GND"}}),
        twoPin("L1", "2.2uH", "Device:L", "Inductor_SMD:L_1210_3225Metric", 1, "SW", "+3V3"),
        twoPin("C1", "10uF", "Device:C", c0805, 1, "+5V", "GND"),
        twoPin("C2", "22uF", "Device:C", c0805, 1, "+3V3", "GND"),
        twoPin("C3", "22uF", "Device:C", c0805, 1, "+3V3", "GND"),
        twoPin("C4", "3.3nF", "Device:C", c0402, 1, "SS", "GND"),
        twoPin("R1", "100k", "Device:R", r0402, 1, "+3V3", "FB"),
        twoPin("R2", "22k", "Device:R", r0402, 1, "FB", "GND"),
        twoPin("R3", "100k", "Device:R", r0402, 1, "PGOOD", "+3V3"),

        part("U2", "STM32F030F4P6", "MCU_ST_STM32F0:STM32F030F4Px", "Package_SO:TSSOP-20_4.4x6.5mm_P0.65mm", 2,
             {{"1", "BOOT0", "input", "BOOT0"},
              {"2", "PF0", "bidirectional", "OSC_IN"},
              {"3", "PF1", "bidirectional", "OSC_OUT"},
              {"4", "NRST", "input", "NRST"},
              {"5", "VDDA", "power_in", "+3V3"},
              {"6", "PA0", "bidirectional", ""},
              {"7", "PA1", "bidirectional", ""},
              {"8", "PA2", "bidirectional", "LED"},
              {"9", "PA3", "bidirectional", ""},
              {"10", "PA4", "bidirectional", ""},
              {"11", "PA5", "bidirectional", ""},
              {"12", "PA6", "bidirectional", ""},
              {"13", "PA7", "bidirectional", ""},
              {"14", "PB1", "bidirectional", ""},
              {"15", "VSS", "power_in", "GND"},
              {"16", "VDD", "power_in", "+3V3"},
              {"17", "PA9", "bidirectional", "I2C_SCL"},
              {"18", "PA10", "bidirectional", "I2C_SDA"},
              {"19", "PA13", "bidirectional", "SWDIO"},
              {"20", "PA14", "bidirectional", "SWCLK"}}),
        twoPin("Y1", "8MHz", "Device:Crystal", "Crystal:Crystal_SMD_3225-4Pin_3.2x2.5mm", 2, "OSC_IN", "OSC_OUT"),
        twoPin("C6", "20pF", "Device:C", c0402, 2, "OSC_IN", "GND"),
        twoPin("C7", "20pF", "Device:C", c0402, 2, "OSC_OUT", "GND"),
        twoPin("C8", "100nF", "Device:C", c0402, 2, "+3V3", "GND"),
        twoPin("C9", "100nF", "Device:C", c0402, 2, "+3V3", "GND"),
        twoPin("C10", "1uF", "Device:C", c0402, 2, "+3V3", "GND"),
        twoPin("R8", "10k", "Device:R", r0402, 2, "BOOT0", "GND"),
        twoPin("SW1", "RESET", "Switch:SW_Push", "Button_Switch_SMD:SW_SPST_PTS810", 2, "NRST", "GND"),
        twoPin("C11", "100nF", "Device:C", c0402, 2, "NRST", "GND"),
        twoPin("R9", "330", "Device:R", r0402, 2, "LED", "LED_A"),
        part("D2", "GREEN", "Device:LED", "LED_SMD:LED_0603_1608Metric", 2,
             {{"1", "K", "passive", "GND"}, {"2", "A", "passive", "LED_A"}}),
        part("J2", "SWD", "Connector_Generic:Conn_01x04", "Connector_PinHeader_1.27mm:PinHeader_1x04_P1.27mm_Vertical", 2,
             {{"1", "Pin_1", "passive", "+3V3"},
              {"2", "Pin_2", "passive", "SWDIO"},
              {"3", "Pin_3", "passive", "SWCLK"},
              {"4", "Pin_4", "passive", "GND"}}),
        part("U3", "HDC1080", "Sensor_Humidity:HDC1080DMBR", "Package_SON:WSON-6-1EP_3x3mm_P0.95mm", 2,
             {{"1", "SDA", "bidirectional", "I2C_SDA"},
              {"2", "GND", "power_in", "GND"},
              {"3", "NC", "no_connect", ""},
              {"4", "NC", "no_connect", ""},
              {"5", "VDD", "power_in", "+3V3"},
              {"6", "SCL", "input", "I2C_SCL"}}),
        twoPin("R10", "4.7k", "Device:R", r0402, 2, "I2C_SDA", "+3V3"),
        twoPin("R11", "4.7k", "Device:R", r0402, 2, "I2C_SCL", "+3V3"),

        part("J1", "USB_C", "Connector:USB_C_Receptacle_USB2.0", "Connector_USB:USB_C_Receptacle_GCT_USB4085", 3,
             {{"A1", "GND", "passive", "GND"},
              {"A4", "VBUS", "passive", "VBUS"},
              {"A5", "CC1", "bidirectional", "CC1"},
              {"A6", "D+", "bidirectional", "USB_DP"},
              {"A7", "D-", "bidirectional", "USB_DN"},
              {"B1", "GND", "passive", "GND"},
              {"B4", "VBUS", "passive", "VBUS"},
              {"B5", "CC2", "bidirectional", "CC2"},
              {"S1", "SHIELD", "passive", ""}}),
        twoPin("R4", "5.1k", "Device:R", r0402, 3, "CC1", "GND"),
        twoPin("R5", "5.1k", "Device:R", r0402, 3, "CC2", "GND"),
        twoPin("F1", "500mA", "Device:Polyfuse", "Fuse:Fuse_0805_2012Metric", 3, "VBUS", "+5V"),
        part("U4", "USBLC6-2SC6", "Power_Protection:USBLC6-2SC6", "Package_TO_SOT_SMD:SOT-23-6", 3,
             {{"1", "I/O1", "passive", "USB_DP"},
              {"2", "GND", "passive", "GND"},
              {"3", "I/O2", "passive", "USB_DN"},
              {"4", "I/O2", "passive", "USB_DN"},
              {"5", "VBUS", "passive", "+5V"},
              {"6", "I/O1", "passive", "USB_DP"}}),
        twoPin("C5", "10uF", "Device:C", c0805, 3, "+5V", "GND"),

        part("H1", "MountingHole", "Mechanical:MountingHole", "MountingHole:MountingHole_3.2mm_M3", 0, {}),
    };
    // This marks H1, the mounting hole. It stays in the component list and is still counted on the
    // root sheet.
    d.components.back().offBoard = true;
    // These fields go to U1. The note of 121 letters is longer than the focus text prints, so it
    // covers the shortening with "...". The parentheses matter: with braces, the string would hold
    // two characters instead of 121.
    d.components[0].fields = {{"Datasheet", "https://example.com/tps62130.pdf"},
                              {"MPN", "TPS62130RGTR"},
                              {"Notes", std::string(121, 'n')}};
    // The nets are read from the components, so this has to follow the complete list; a part added
    // later would be missing from the net lists.
    buildNets(d);

    // Pads copy number and net from the schematic pins, so board and schematic agree wherever a
    // footprint exists. Unconnected pins get a pad too, with an empty net.
    for (const Component& c : d.components) {
        // J2 names a footprint but gets none here, which is the state its NO_FOOTPRINT_ON_PCB
        // entry below describes. H1 is left out as well, so 32 components give 30 footprints.
        if (c.ref == "J2" || c.ref == "H1") continue;
        Footprint f;
        f.ref = c.ref;
        for (const Pin& p : c.pins) f.pads.push_back({p.number, p.net, {0, 0, 0}});
        d.footprints.push_back(f);
    }
    // These four names must match nets that already exist, because indexing with a misspelt one
    // would add a net without pins and raise the count of 22. The other 18 nets keep their default
    // routing data and print as not routed.
    for (const char* routed : {"+5V", "GND", "SW", "+3V3"}) {
        NetPcb& pcb = d.nets[routed].pcb;
        pcb.routed = true;
        pcb.segments = 12;
        pcb.vias = 3;
        // The conversion to std::string makes this compare text; comparing the two character
        // pointers would compare addresses. Only GND gets a zone.
        pcb.hasZone = std::string(routed) == "GND";
    }
    // The last flag separates footprint libraries from symbol libraries. One of each gives the
    // report its "1 symbol, 1 footprint".
    d.libraries = {{"project_symbols", "", false}, {"project_footprints", "", true}};

    // The block is filled in by hand, so texts about recognised circuits don't depend on running
    // the recognition. Its ports and parts must name nets and components that exist above; nothing
    // here checks them.
    BlockMatch buck;
    buck.archetype = "power.buck";
    buck.anchor = "U1";
    buck.heuristic = 0;
    // Each pair is a port and its net. The report builds "+5V->+3V3" from in and out, and the
    // block list prints the ports sorted by name rather than in this order.
    buck.ports = {{"in", "+5V"}, {"gnd", "GND"}, {"fb", "FB"}, {"sw", "SW"}, {"out", "+3V3"}};
    buck.parts = {"U1", "L1"};
    d.blocks = {buck};

    // A fixed sample, not the result of a check: PA0 is listed, while PA1 and other open pins of
    // U2 are not. The fields are code, severity, target, message, reason and source. J1:S1 appears
    // twice to cover two codes on one target, and just one entry has a reason and comes from a
    // contract. Messages repeat facts of the board, such as the 3 pins on FB, so they must change
    // along with it.
    d.findings = {
        {"FLOATING_PIN", "warning", "J1:S1", "pin \"SHIELD\" is not connected to any net", "", "structural"},
        {"MISSING_CAPACITOR", "info", "J1:S1", "J1.S1 (SHIELD) has no capacitor on its net",
         "a shield left floating couples noise into the cable", "contract"},
        {"FLOATING_PIN", "warning", "U2:6", "pin \"PA0\" is not connected to any net", "", "structural"},
        {"NO_FOOTPRINT_ON_PCB", "warning", "J2",
         "component has footprint \"Connector_PinHeader_1.27mm:PinHeader_1x04_P1.27mm_Vertical\" but is not placed on "
         "the PCB",
         "", "structural"},
        {"NET_NOT_ROUTED", "info", "FB", "net has 3 pins but no trace, via or zone on the PCB", "", "structural"},
    };
    return d;
}

// Published contracts for the board's parts: the regulator, the USB receptacle and the
// microcontroller by their own ids, the sensor's family, and the resistor and capacitor
// classes.
inline const char* kContractsJson = R"({
  "contract_schema": 1,
  "by_name": {"TPS62130": "Regulator_Switching:TPS62130", "STM32F030F4P6": "MCU_ST_STM32F0:STM32F030F4Px"},
  "by_reference": {"R": "class:resistor", "C": "class:capacitor"},
  "parts": {
    "Regulator_Switching:TPS62130": {
      "name": "TPS62130", "class": "ic.regulator", "archetype": "ic.regulator.switching.buck",
      "package": {"footprint": "QFN-16-1EP_3x3mm_P0.5mm", "pad_count": 17},
      "pins": [
        {"number": "10", "name": "AVIN", "role": "power_in", "domain": "VIN"},
        {"number": "11", "name": "PVIN", "role": "power_in", "domain": "VIN"},
        {"number": "1", "name": "SW", "role": "switch_node"},
        {"number": "5", "name": "FB", "role": "feedback", "domain": "VREF"},
        {"number": "13", "name": "EN", "role": "enable", "required": "yes"},
        {"number": "4", "name": "PG", "role": "open_drain", "pull": "up"},
        {"number": "15", "name": "PGND", "role": "ground", "pull": "none"}
      ],
      "domains": [
        {"id": "VIN", "kind": "supply", "v_min": 3, "v_nom": 5, "v_max": 17, "citation": "datasheet table 7.3"},
        {"id": "VREF", "kind": "reference", "v_nom": 0.8},
        {"id": "VOUT", "kind": "output"}
      ],
      "companions": [
        {"id": "input_cap", "kind": "decoupling_cap", "value": "10uF", "roles": ["power_in"],
         "severity": "error", "why": "the input switch current needs a low-impedance source",
         "citation": "datasheet section 9.2.2"},
        {"id": "pg_pull", "kind": "pull_up", "value": "100k", "pins": ["PG"], "severity": "urgent"}
      ],
      "rules": [
        {"id": "vin_rating", "kind": "max_voltage", "roles": ["power_in"], "params": {"v_max": 17}},
        {"id": "enable_tied", "kind": "must_connect", "roles": ["enable"], "severity": "error",
         "why": "EN floating leaves the converter off"}
      ]
    },
    "Sensor:HDC1080": {
      "name": "HDC1080", "class": "ic.sensor", "archetype": "ic.sensor.humidity",
      "package": {"footprint": "WSON-6-1EP_3x3mm_P0.95mm"},
      "pins": [
        {"number": "1", "name": "SDA", "role": "open_drain", "domain": "VDD"},
        {"number": "2", "name": "GND", "role": "ground"},
        {"number": "5", "name": "VDD", "role": "power_in", "domain": "VDD"},
        {"number": "6", "name": "SCL", "role": "open_drain", "domain": "VDD"}
      ],
      "domains": [{"id": "VDD", "v_min": 2.7, "v_nom": 3.3, "v_max": 5.5}],
      "companions": [{"id": "vdd_cap", "kind": "decoupling_cap", "value": "100nF", "roles": ["power_in"]}]
    },
    "Connector:USB_C_Receptacle_USB2.0": {
      "name": "USB_C_Receptacle_USB2.0", "class": "connector.usb", "archetype": "connector.usb_c",
      "pins": [
        {"number": "A4", "name": "VBUS", "role": "power_in"},
        {"number": "A1", "name": "GND", "role": "ground"},
        {"number": "B1", "name": "GND", "role": "ground"},
        {"number": "S1", "name": "SHIELD", "role": "shield", "required": "if_used"}
      ],
      "companions": [
        {"id": "cc_pulldown", "kind": "pull_down", "value": "5.1k", "pins": ["CC?"], "severity": "error",
         "why": "a sink needs Rd on each CC pin to be offered power"},
        {"id": "shield_cap", "kind": "cap_to_gnd", "value": "4.7nF", "pins": ["SHIELD"], "severity": "info"}
      ]
    },
    "MCU_ST_STM32F0:STM32F030F4Px": {
      "name": "STM32F030F4P6", "class": "ic.mcu", "archetype": "ic.mcu.arm",
      "package": {"footprint": "TSSOP-20_4.4x6.5mm_P0.65mm"},
      "pins": [
        {"number": "1", "name": "BOOT0", "role": "boot_mode", "pull": "down"},
        {"number": "4", "name": "NRST", "role": "reset"},
        {"number": "5", "name": "VDDA", "role": "power_in", "domain": "VDD"},
        {"number": "15", "name": "VSS", "role": "ground"},
        {"number": "16", "name": "VDD", "role": "power_in", "domain": "VDD"}
      ],
      "domains": [{"id": "VDD", "v_min": 2.4, "v_nom": 3.3, "v_max": 3.6}],
      "rules": [{"id": "boot0_strap", "kind": "no_floating", "pins": ["BOOT0"], "severity": "error"}]
    },
    "class:resistor": {"name": "Resistor", "class": "passive.resistor", "archetype": "passive.resistor"},
    "class:capacitor": {"name": "Capacitor", "class": "passive.capacitor", "archetype": "passive.capacitor",
                 "rules": [{"id": "rated", "kind": "max_voltage", "pins": ["*"], "severity": "info"}]}
  }
})";

// Researched local contracts for the ESD array (unconfirmed) and the LED (confirmed), and a
// researched rating added to the regulator's enable pin.
inline const char* kOverlayJson = R"({
  "contract_schema": 1,
  "parts": {
    "Power_Protection:USBLC6-2SC6": {
      "name": "USBLC6-2SC6", "class": "protection.esd", "archetype": "protection.tvs.array",
      "authored_by": "datasheet reader",
      "pins": [
        {"number": "5", "name": "VBUS", "role": "power_in"},
        {"number": "2", "name": "GND", "role": "ground"}
      ],
      "companions": [{"id": "vbus_cap", "kind": "decoupling_cap", "value": "100nF", "roles": ["power_in"],
                      "severity": "error", "citation": "application note"}]
    },
    "Device:LED": {
      "name": "LED", "class": "discrete.led", "archetype": "discrete.diode.led", "confirmed_by": "hw-review",
      "pins": [{"number": "2", "name": "A", "role": "anode", "polarity": "active_high"}],
      "companions": [{"id": "led_limit", "kind": "series_resistor", "roles": ["anode"], "citation": "app note 12",
                      "why": "an LED needs its current set"}]
    },
    "Regulator_Switching:TPS62130": {
      "authored_by": "bench notes",
      "rules": [{"id": "en_rating", "kind": "max_voltage", "pins": ["EN"], "params": {"v_max": 7}}]
    }
  }
})";

// A fresh empty folder under the system's temporary directory, removed on destruction.
struct TempDir {
    // One object should own this folder. A copy would hold the same path, and whichever was
    // destroyed first would delete the files of both.
    std::filesystem::path path;
    TempDir() {
        // The counter is shared by all objects in the process and is atomic, so folders made on
        // several threads get different numbers.
        static std::atomic<int> counter{0};
        // The process id keeps test programs running at the same time apart, and the counter
        // separates folders within one program: process 4321 gets bv_design_4321_0, then
        // bv_design_4321_1.
        path = std::filesystem::temp_directory_path() /
               ("bv_design_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        // Process ids are reused, so a folder left by a run that ended early could have this name.
        // Removing it first ensures an empty start; if nothing is there, the call does nothing.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        // Passing an error code keeps a failed removal from throwing. An exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // Only joins the names and creates nothing, so it can also supply the path of a file that does
    // not exist. The name should be relative, because an absolute one would replace the folder.
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        const std::filesystem::path p = path / name;
        // Lets a name contain subfolders, such as "sub/a.json". Folders that already exist are not
        // an error.
        std::filesystem::create_directories(p.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is
        // written out before the caller gets the path. Binary mode keeps line endings as given,
        // and writing the same name again replaces the old content.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

} // namespace fixture
