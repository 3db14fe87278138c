/*
 * Holds full output texts as raw string literals, grouped by the request they answer: focus,
 * search, block list, report, contract lookup and contract check. The values follow from the board
 * and the two contract texts in the fixture header, so a changed part, net, finding or clause
 * there usually has to be carried through several strings here. Line breaks, double spaces and
 * trailing spaces are part of each value, and an editor that trims or reflows them changes the
 * expected text. Some strings share whole passages, which have to be kept alike by hand.
 */
#pragma once
// Expected agent texts for the sensor board fixture and its contracts.

namespace golden {

// Two hops from U1 reach the parts that share a signal net with it: C4 over SS, L1 over SW, R1 and
// R2 over FB, R3 over PGOOD. Parts that meet U1 only on a rail, such as C1 on +5V and GND, are
// absent; otherwise a rail would pull in much of the board. The net table holds U1's own nets, and
// rails show a pin count instead of a pin list. FB's finding is in scope because FB is one of
// those nets.
inline const char* kFocusU1 = R"(FOCUS U1 (2 hops)

COMPONENTS (refdes | value | lib | footprint | block)
  U1 | TPS62130 | Regulator_Switching:TPS62130 | Package_DFN_QFN:QFN-16-1EP_3x3mm_P0.5mm | Power
  C4 | 3.3nF | Device:C | Capacitor_SMD:C_0402_1005Metric | Power
  L1 | 2.2uH | Device:L | Inductor_SMD:L_1210_3225Metric | Power
  R1 | 100k | Device:R | Resistor_SMD:R_0402_1005Metric | Power
  R2 | 22k | Device:R | Resistor_SMD:R_0402_1005Metric | Power
  R3 | 100k | Device:R | Resistor_SMD:R_0402_1005Metric | Power

U1 — what the symbol declares
  Datasheet: https://example.com/tps62130.pdf
  MPN: TPS62130RGTR
  Notes: nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...

PINS OF FOCUSED PARTS (refdes:pin | name | type | net)
  U1:1 | SW | power_out | SW
  U1:2 | SW | power_out | SW
  U1:4 | PG | open_collector | PGOOD
  U1:5 | FB | input | FB
  U1:6 | AGND | power_in | GND
  U1:9 | SS/TR | passive | SS
  U1:10 | AVIN | power_in | +5V
  U1:11 | PVIN | power_in | +5V
  U1:13 | EN | input | +5V
  U1:14 | VOS | input | +3V3
  U1:15 | PGND | power_in | GND
  U1:17 | EP | passive | GND

NETS (name | kind | pins | pcb)
  +3V3 | supply | 15 pins | routed (12 seg, 3 vias)
  +5V | supply | 7 pins | routed (12 seg, 3 vias)
  FB | signal | 3 pins [U1:5 R1:2 R2:1] | NOT ROUTED
  GND | gnd | 26 pins | routed (12 seg, 3 vias, zone)
  PGOOD | signal | 2 pins [U1:4 R3:1] | NOT ROUTED
  SS | signal | 2 pins [U1:9 C4:1] | NOT ROUTED
  SW | signal | 3 pins [U1:1 U1:2 L1:1] | routed (12 seg, 3 vias)

FINDINGS IN SCOPE
  [info] NET_NOT_ROUTED FB: net has 3 pins but no trace, via or zone on the PCB
)";

// The selector here is a net, not a part. The component heading stays although it has no rows, and
// there is no pin section, since no part is in focus. The parts on the net appear only through its
// pin list, which follows the component order of the board.
inline const char* kFocusFB = R"(FOCUS FB (1 hops)

COMPONENTS (refdes | value | lib | footprint | block)

NETS (name | kind | pins | pcb)
  FB | signal | 3 pins [U1:5 R1:2 R2:1] | NOT ROUTED

FINDINGS IN SCOPE
  [info] NET_NOT_ROUTED FB: net has 3 pins but no trace, via or zone on the PCB
)";

// A sheet name selects every part drawn on it. Rows start with U2 (20 pins), U3 (6) and J2 (4),
// then the two-pin parts in text order, so C10 comes before C6. The notable pins are chosen by pin
// type or missing net: U2:5 is listed as power_in, but J2:1 is not, because it is passive even
// though it sits on +3V3. The pin map at the end then covers each pin. Findings on J1 and FB are
// left out, as neither belongs to this sheet.
inline const char* kFocusMcuSheet = R"(FOCUS MCU (1 hops)
block "MCU" (MCU) — 16 component(s) drawn on it

COMPONENTS (refdes | value | lib | footprint | block)
  U2 | STM32F030F4P6 | MCU_ST_STM32F0:STM32F030F4Px | Package_SO:TSSOP-20_4.4x6.5mm_P0.65mm | MCU
  U3 | HDC1080 | Sensor_Humidity:HDC1080DMBR | Package_SON:WSON-6-1EP_3x3mm_P0.95mm | MCU
  J2 | SWD | Connector_Generic:Conn_01x04 | Connector_PinHeader_1.27mm:PinHeader_1x04_P1.27mm_Vertical | MCU
  C10 | 1uF | Device:C | Capacitor_SMD:C_0402_1005Metric | MCU
  C11 | 100nF | Device:C | Capacitor_SMD:C_0402_1005Metric | MCU
  C6 | 20pF | Device:C | Capacitor_SMD:C_0402_1005Metric | MCU
  C7 | 20pF | Device:C | Capacitor_SMD:C_0402_1005Metric | MCU
  C8 | 100nF | Device:C | Capacitor_SMD:C_0402_1005Metric | MCU
  C9 | 100nF | Device:C | Capacitor_SMD:C_0402_1005Metric | MCU
  D2 | GREEN | Device:LED | LED_SMD:LED_0603_1608Metric | MCU
  R10 | 4.7k | Device:R | Resistor_SMD:R_0402_1005Metric | MCU
  R11 | 4.7k | Device:R | Resistor_SMD:R_0402_1005Metric | MCU
  R8 | 10k | Device:R | Resistor_SMD:R_0402_1005Metric | MCU
  R9 | 330 | Device:R | Resistor_SMD:R_0402_1005Metric | MCU
  SW1 | RESET | Switch:SW_Push | Button_Switch_SMD:SW_SPST_PTS810 | MCU
  Y1 | 8MHz | Device:Crystal | Crystal:Crystal_SMD_3225-4Pin_3.2x2.5mm | MCU

NOTABLE PINS OF FOCUSED PARTS — unconnected and power only (refdes:pin | name | type | net)
  U2:5 | VDDA | power_in | +3V3
  U2:6 | PA0 | bidirectional | *** NOT CONNECTED ***
  U2:7 | PA1 | bidirectional | *** NOT CONNECTED ***
  U2:9 | PA3 | bidirectional | *** NOT CONNECTED ***
  U2:10 | PA4 | bidirectional | *** NOT CONNECTED ***
  U2:11 | PA5 | bidirectional | *** NOT CONNECTED ***
  U2:12 | PA6 | bidirectional | *** NOT CONNECTED ***
  U2:13 | PA7 | bidirectional | *** NOT CONNECTED ***
  U2:14 | PB1 | bidirectional | *** NOT CONNECTED ***
  U2:15 | VSS | power_in | GND
  U2:16 | VDD | power_in | +3V3
  U3:2 | GND | power_in | GND
  U3:3 | NC | no_connect | *** NOT CONNECTED ***
  U3:4 | NC | no_connect | *** NOT CONNECTED ***
  U3:5 | VDD | power_in | +3V3

NETS (name | kind | pins | pcb)
  +3V3 | supply | 15 pins | routed (12 seg, 3 vias)
  BOOT0 | signal | 2 pins [U2:1 R8:1] | NOT ROUTED
  GND | gnd | 26 pins | routed (12 seg, 3 vias, zone)
  I2C_SCL | signal | 3 pins [U2:17 U3:6 R11:1] | NOT ROUTED
  I2C_SDA | signal | 3 pins [U2:18 U3:1 R10:1] | NOT ROUTED
  LED | signal | 2 pins [U2:8 R9:1] | NOT ROUTED
  LED_A | signal | 2 pins [R9:2 D2:2] | NOT ROUTED
  NRST | signal | 3 pins [U2:4 SW1:1 C11:1] | NOT ROUTED
  OSC_IN | signal | 3 pins [U2:2 Y1:1 C6:1] | NOT ROUTED
  OSC_OUT | signal | 3 pins [U2:3 Y1:2 C7:1] | NOT ROUTED
  SWCLK | signal | 2 pins [U2:20 J2:3] | NOT ROUTED
  SWDIO | signal | 2 pins [U2:19 J2:2] | NOT ROUTED

FINDINGS IN SCOPE
  [warning] FLOATING_PIN U2:6: pin "PA0" is not connected to any net
  [warning] NO_FOOTPRINT_ON_PCB J2: component has footprint "Connector_PinHeader_1.27mm:PinHeader_1x04_P1.27mm_Vertical" but is not placed on the PCB

PIN MAP — every pin of the focused parts, most connected first (refdes: pin=net)
  U2: 1=BOOT0 2=OSC_IN 3=OSC_OUT 4=NRST 5=+3V3 6=UNCONNECTED 7=UNCONNECTED 8=LED 9=UNCONNECTED 10=UNCONNECTED 11=UNCONNECTED 12=UNCONNECTED 13=UNCONNECTED 14=UNCONNECTED 15=GND 16=+3V3 17=I2C_SCL 18=I2C_SDA 19=SWDIO 20=SWCLK
  U3: 1=I2C_SDA 2=GND 3=UNCONNECTED 4=UNCONNECTED 5=+3V3 6=I2C_SCL
  J2: 1=+3V3 2=SWDIO 3=SWCLK 4=GND
  C10: 1=+3V3 2=GND
  C11: 1=NRST 2=GND
  C6: 1=OSC_IN 2=GND
  C7: 1=OSC_OUT 2=GND
  C8: 1=+3V3 2=GND
  C9: 1=+3V3 2=GND
  D2: 1=GND 2=LED_A
  R10: 1=I2C_SDA 2=+3V3
  R11: 1=I2C_SCL 2=+3V3
  R8: 1=BOOT0 2=GND
  R9: 1=LED 2=LED_A
  SW1: 1=NRST 2=GND
  Y1: 1=OSC_IN 2=OSC_OUT
)";

// Matching ignores case and looks at a part's own texts, not at its sheet: J1 and U4 match, while
// R4, R5, F1 and C5 are drawn on the USB sheet but are missing. VBUS is no match either, since it
// contains "bus" and not "usb". The counts in the first line must equal the rows below it.
inline const char* kSearchUsb = R"(SEARCH "usb" — 2 part(s), 2 net(s), 1 block(s)

BLOCKS
  USB  (drawn as "USB-C Input")

NETS (name | kind | pins)
  USB_DN | signal | 3 pins
  USB_DP | signal | 3 pins

PARTS (refdes | value | lib | block)
  J1 | USB_C | Connector:USB_C_Receptacle_USB2.0 | USB
  U4 | USBLC6-2SC6 | Power_Protection:USBLC6-2SC6 | USB
)";

// An empty result still lists the rails and blocks, which gives the reader valid names to try
// next. The rails are the four nets to which buildNets gives a ground or supply kind; the blocks
// follow the order of the sheet list.
inline const char* kSearchNone = R"(No component, net or block matches "zzz". The search covered every refdes, value, lib id, footprint, net name and block name — so this is a fact about the board, not a gap in the data.

Rails on this board: +3V3 +5V GND VBUS
Blocks: sensor_node Power MCU USB
)";

// Parts are tallied by the first letter of their reference, so SW1 counts under S. A sheet's rails
// are those its own parts touch: F1 joins VBUS to +5V on the USB sheet, so Power shows +5V but not
// VBUS. The root has no rails line because H1, its only part, has no pins. The port line of the
// circuit ends in two spaces, which belong to the text.
inline const char* kBlockList = R"(BLOCKS (sheets of sensor_node)
Any name below is a valid get_focus selector.

  sensor_node  [root]
    1 component(s) — H=1

    Power  (drawn as "Power Supply")  [under sensor_node]
      9 component(s) — C=4 L=1 R=3 U=1
    rails: +3V3 +5V GND

    MCU  [under sensor_node]
      16 component(s) — C=6 D=1 J=1 R=4 S=1 U=2 Y=1
    rails: +3V3 GND

    USB  (drawn as "USB-C Input")  [under sensor_node]
      6 component(s) — C=1 F=1 J=1 R=2 U=1
    rails: +5V GND VBUS

RECOGNISED CIRCUITS — groups of parts the checker identified from their contracts
and checked as a unit. The anchor refdes is a valid get_focus selector.

  step-down block (U1)
    fb=FB  gnd=GND  in=+5V  out=+3V3  sw=SW  
    parts: U1 L1
)";

// Everything from the BLOCKS heading to the circuit's parts line repeats kBlockList, so a change
// there is needed here too. top_nets stops at ten entries and lists equal counts in descending
// name order, which is why NRST is the last 3-pin net shown and FB, I2C_SCL and I2C_SDA drop out;
// the net table at the end sorts equal counts in ascending order. Findings keep their stored
// order. The section on why they matter has one line, because a single finding carries a reason.
inline const char* kReport = R"(DESIGN sensor_node
sheets=4 components=32 nets=22 footprints=30
blocks (each is a get_focus selector): sensor_node(1) Power="Power Supply"(9) MCU(16) USB="USB-C Input"(6)
circuits (recognised and checked as blocks): power.buck@U1(+5V->+3V3)
hierarchy: 3 of 4 sheets sit under another — call list_blocks for the tree
libraries: 2 declared by the project (1 symbol, 1 footprint)
rails: GND(26) +3V3(15) +5V(7) VBUS(3)
top_nets: GND(26) +3V3(15) +5V(7) VBUS(3) USB_DP(3) USB_DN(3) SW(3) OSC_OUT(3) OSC_IN(3) NRST(3)
parts: C=11 D=1 F=1 H=1 J=2 L=1 R=9 S=1 U=4 Y=1
findings: 5 total — 0 error, 3 warning, 2 info. Call get_findings for the rows; run_erc and run_drc are different checkers and do not produce these.
finding_codes: FLOATING_PIN=2 MISSING_CAPACITOR=1 NET_NOT_ROUTED=1 NO_FOOTPRINT_ON_PCB=1
evidence: 5 findings — 1 from component contracts, the rest structural

BLOCKS (sheets of sensor_node)
Any name below is a valid get_focus selector.

  sensor_node  [root]
    1 component(s) — H=1

    Power  (drawn as "Power Supply")  [under sensor_node]
      9 component(s) — C=4 L=1 R=3 U=1
    rails: +3V3 +5V GND

    MCU  [under sensor_node]
      16 component(s) — C=6 D=1 J=1 R=4 S=1 U=2 Y=1
    rails: +3V3 GND

    USB  (drawn as "USB-C Input")  [under sensor_node]
      6 component(s) — C=1 F=1 J=1 R=2 U=1
    rails: +5V GND VBUS

RECOGNISED CIRCUITS — groups of parts the checker identified from their contracts
and checked as a unit. The anchor refdes is a valid get_focus selector.

  step-down block (U1)
    fb=FB  gnd=GND  in=+5V  out=+3V3  sw=SW  
    parts: U1 L1

FINDINGS
  [warning] FLOATING_PIN J1:S1: pin "SHIELD" is not connected to any net
  [info] MISSING_CAPACITOR J1:S1: J1.S1 (SHIELD) has no capacitor on its net
  [warning] FLOATING_PIN U2:6: pin "PA0" is not connected to any net
  [warning] NO_FOOTPRINT_ON_PCB J2: component has footprint "Connector_PinHeader_1.27mm:PinHeader_1x04_P1.27mm_Vertical" but is not placed on the PCB
  [info] NET_NOT_ROUTED FB: net has 3 pins but no trace, via or zone on the PCB

WHY THESE MATTER (one line per code)
  MISSING_CAPACITOR: a shield left floating couples noise into the cable

NETS (name | kind | pins | routed)
  GND | gnd | 26 | yes
  +3V3 | supply | 15 | yes
  +5V | supply | 7 | yes
  FB | signal | 3 | no
  I2C_SCL | signal | 3 | no
  I2C_SDA | signal | 3 | no
  NRST | signal | 3 | no
  OSC_IN | signal | 3 | no
  OSC_OUT | signal | 3 | no
  SW | signal | 3 | yes
  USB_DN | signal | 3 | no
  USB_DP | signal | 3 | no
  VBUS | supply | 3 | no
  BOOT0 | signal | 2 | no
  CC1 | signal | 2 | no
  CC2 | signal | 2 | no
  LED | signal | 2 | no
  LED_A | signal | 2 | no
  PGOOD | signal | 2 | no
  SS | signal | 2 | no
  SWCLK | signal | 2 | no
  SWDIO | signal | 2 | no
)";

// Published contract and overlay are merged here: en_rating comes from the overlay and is shown as
// info with its local origin. Pins keep the contract's order, and pins it does not list, such as
// VOS, are left out. VREF gives only a nominal value, so its missing limits print as 0, while VOUT
// has no numbers and gets no row. The severity "urgent" comes out as warning, as does vin_rating,
// which states none. Clauses tied to a role read "on", those tied to named pins read "at".
inline const char* kContractU1 = R"(U1  TPS62130  (Regulator_Switching:TPS62130)
class ic.regulator  |  archetype ic.regulator.switching.buck
matched: this part's own contract

PINS THAT CARRY A ROLE (others are ordinary I/O)
  10  AVIN  power_in (supply the part consumes)  domain VIN  -> +5V
  11  PVIN  power_in (supply the part consumes)  domain VIN  -> +5V
  1  SW  switch_node (switching node; keep it private)  -> SW
  5  FB  feedback (sets the output voltage)  domain VREF  -> FB
  13  EN  enable (enable)  -> +5V
  4  PG  open_drain (can only pull low; needs a pull-up)  pull up  -> PGOOD
  15  PGND  ground (return for a supply)  -> GND

SUPPLY RANGES
  VIN  3 .. 5 .. 17 V
  VREF  0 .. 0.8 .. 0 V

PARTS THAT MUST BE AROUND IT
  [error] input_cap  decoupling_cap 10uF  on power_in
      the input switch current needs a low-impedance source
      source: datasheet section 9.2.2  (cite this when you rely on it)
  [warning] pg_pull  pull_up 100k  at PG

HOW IT MAY BE WIRED
  [warning] vin_rating  max_voltage  on power_in
  [error] enable_tied  must_connect  on enable
      EN floating leaves the converter off
  [info] en_rating  max_voltage  at EN
      Researched supply range (local, bench notes)

Severity is already capped by how well each clause is established; do not raise it.
)";

// U3's library id, Sensor_Humidity:HDC1080DMBR, is not a key in the contracts, so the entry
// Sensor:HDC1080 is used and the text says that the match is indirect. The heading shows the
// contract's name and id, not the symbol's. vdd_cap states no severity and appears as warning. The
// two NC pins have no row because the contract gives them no role, and a contract without rules
// gets no wiring section.
inline const char* kContractU3 = R"(U3  HDC1080  (Sensor:HDC1080)
class ic.sensor  |  archetype ic.sensor.humidity
matched: NOT this exact part. This is the contract for HDC1080, the same device in a different package, and the symbol's own pin names were checked against it before it was used. The requirements carry across packages, but nobody wrote this contract for HDC1080 — say which part the requirement is actually documented for, and treat anything it reports as worth checking rather than as a confirmed fault.

PINS THAT CARRY A ROLE (others are ordinary I/O)
  1  SDA  open_drain (can only pull low; needs a pull-up)  domain VDD  -> I2C_SDA
  2  GND  ground (return for a supply)  -> GND
  5  VDD  power_in (supply the part consumes)  domain VDD  -> +3V3
  6  SCL  open_drain (can only pull low; needs a pull-up)  domain VDD  -> I2C_SCL

SUPPLY RANGES
  VDD  2.7 .. 3.3 .. 5.5 V

PARTS THAT MUST BE AROUND IT
  [warning] vdd_cap  decoupling_cap 100nF  on power_in

Severity is already capped by how well each clause is established; do not raise it.
)";

// R1 is found through its reference prefix: "R" points to class:resistor. The heading therefore
// shows the class name Resistor rather than the value 100k. This contract has no pins, ranges,
// companions or rules, and each empty section is dropped together with its heading.
inline const char* kContractR1 = R"(R1  Resistor  (class:resistor)
class passive.resistor  |  archetype passive.resistor
matched: the generic contract for its class — only class-level requirements apply, nothing specific to this part

Severity is already capped by how well each clause is established; do not raise it.
)";

// U4 is covered by the overlay alone, which names an author but nobody who confirmed it, and this
// brings in the UNVERIFIED paragraph and the closing reminder. The author's name is inserted into
// that paragraph. The overlay gives vbus_cap as error and the row shows warning, so an unconfirmed
// clause does not keep its stated level. Pin 5 stands before pin 2 because the overlay lists them
// that way.
inline const char* kContractU4 = R"(U4  USBLC6-2SC6  (Power_Protection:USBLC6-2SC6)
class protection.esd  |  archetype protection.tvs.array
matched: this part's own contract
PROVENANCE: UNVERIFIED. No published contract covers this part, so this one was generated locally (datasheet reader). Treat every line below as a plausible reading of the part, not as established fact: say it is unverified whenever you rely on it, and never report a violation of it as a defect.

PINS THAT CARRY A ROLE (others are ordinary I/O)
  5  VBUS  power_in (supply the part consumes)  -> +5V
  2  GND  ground (return for a supply)  -> GND

PARTS THAT MUST BE AROUND IT
  [warning] vbus_cap  decoupling_cap 100nF  on power_in
      source: application note  (cite this when you rely on it)

Severity is already capped by how well each clause is established; do not raise it.
Reminder: this contract is unverified. Every clause above is capped at "info" and cannot refuse an edit. If the user wants it to count, they can read it and confirm it in the library pool settings.
)";

// Also an overlay contract, but with a confirmed_by entry, so the text names who confirmed it and
// has no closing reminder. The severity is not lowered here: led_limit appears as error. The
// overlay states no level for it, so this is a default, and a different one from vdd_cap on U3,
// which shows warning. The role anode has no explanation in brackets, unlike power_in or ground.
inline const char* kContractD2 = R"(D2  LED  (Device:LED)
class discrete.led  |  archetype discrete.diode.led
matched: this part's own contract
PROVENANCE: written locally and CONFIRMED by hw-review. A person has read these rules and put their name to them, so you may rely on them — but say they were confirmed by the user rather than published, so they know whose judgement is behind it.

PINS THAT CARRY A ROLE (others are ordinary I/O)
  2  A  anode  -> LED_A

PARTS THAT MUST BE AROUND IT
  [error] led_limit  series_resistor  on anode
      an LED needs its current set
      source: app note 12  (cite this when you rely on it)

Severity is already capped by how well each clause is established; do not raise it.
)";

// S1 has a role but no net, so its row ends in UNCONNECTED where others name a net. "CC?" is
// printed as the pattern it is in the contract, not expanded to CC1 and CC2, and neither of them
// has a pin row because the contract gives them no role. B4 is missing for the same reason,
// although it is on VBUS. The heading takes the contract's name instead of J1's value USB_C.
inline const char* kContractJ1 = R"(J1  USB_C_Receptacle_USB2.0  (Connector:USB_C_Receptacle_USB2.0)
class connector.usb  |  archetype connector.usb_c
matched: this part's own contract

PINS THAT CARRY A ROLE (others are ordinary I/O)
  A4  VBUS  power_in (supply the part consumes)  -> VBUS
  A1  GND  ground (return for a supply)  -> GND
  B1  GND  ground (return for a supply)  -> GND
  S1  SHIELD  shield  -> UNCONNECTED

PARTS THAT MUST BE AROUND IT
  [error] cc_pulldown  pull_down 5.1k  at CC?
      a sink needs Rd on each CC pin to be offered power
  [info] shield_cap  cap_to_gnd 4.7nF  at SHIELD

Severity is already capped by how well each clause is established; do not raise it.
)";

// A lookup by part instead of by a component on the board. The heading has no reference and the
// pin rows have no net after an arrow, since no placed component supplies one. The rest follows
// the layout of the other contract texts, including the pull direction at BOOT0 and the supply
// range of 2.4 to 3.6 V around 3.3 V.
inline const char* kContractForPart = R"(STM32F030F4P6  (MCU_ST_STM32F0:STM32F030F4Px)
class ic.mcu  |  archetype ic.mcu.arm
matched: this part's own contract

PINS THAT CARRY A ROLE (others are ordinary I/O)
  1  BOOT0  boot_mode (strapping pin, sampled at reset)  pull down
  4  NRST  reset (reset)
  5  VDDA  power_in (supply the part consumes)  domain VDD
  15  VSS  ground (return for a supply)
  16  VDD  power_in (supply the part consumes)  domain VDD

SUPPLY RANGES
  VDD  2.4 .. 3.3 .. 3.6 V

HOW IT MAY BE WIRED
  [error] boot0_strap  no_floating  at BOOT0

Severity is already capped by how well each clause is established; do not raise it.
)";

// Y1 is a Device:Crystal, which neither contract text lists, and its prefix "Y" has no class entry
// as "R" and "C" have. The four numbered routes and the sentence after them come back in kCheckY1,
// kNotLoaded and kCheckNotLoaded, where only the name after /contract differs, so an edit to the
// advice has to be made in all four. Unlike the contract texts above, this one ends without a line
// break.
inline const char* kNoContract = R"(No contract covers "Y1". Its electrical requirements are unknown TO THE TOOL — which bounds what you may state as checked, not what you may say at all. Never supply them from memory as though they were read.
DO NOT STOP HERE. Say plainly that the tool cannot confirm the requirements, then give the user the ways forward and mark ONE as your recommendation, with the reason:
  1. `/contract Y1` — Brevant reads the part's datasheet and works the requirements out, after which this tool has something to return. Add the PDF (`/contract Y1 file.pdf`) if they have it. Suggest it; you cannot run it yourself.
  2. lookup_datasheet on the part number, then reason from the datasheet in front of you — clearly marked as YOUR reading of it rather than something the tool confirmed.
  3. get_contract on a comparable part in the same class that IS covered. What holds for the family is worth stating as a family property, never as this part's own specification.
  4. Answer from engineering judgement, labelled as unverified, so the user can decide whether that is enough or whether route 1 is worth the minute it takes.
The user chooses. An honest 'the tool does not know, here is how to find out, and here is what I would expect' is worth far more than either a fabricated requirement or a bare refusal.)";

// The board meets each clause of the merged contract: C1 puts 10uF between +5V and GND, R3 pulls
// PGOOD up to +3V3 with 100k, EN is tied to +5V, and 5 V is below both the 17 V and the 7 V limit.
// Changing one of these parts or nets in the fixture would put findings in place of this line.
inline const char* kCheckU1 = R"(U1  TPS62130 — nothing to report against its contract.
)";

// The required 100nF on VDD is there as C8 and C9, both from +3V3 to GND. The second line explains
// how the contract was matched and appears even though nothing was found, so a clean result from
// an indirect match does not read like one from the part's own contract.
inline const char* kCheckU3 = R"(U3  HDC1080 — nothing to report against its contract.
Checked against the contract for HDC1080 — the same device in another package, corroborated against this symbol's pin names. Findings below are capped at warning for that reason: they are worth checking, not confirmed faults.
)";

// The resistor class has no companions or rules, so there is nothing that R1 could fail. The
// second line says how little was checked, which keeps the result from being read as a full check
// of the part.
inline const char* kCheckR1 = R"(R1  Resistor — nothing to report against its contract.
Only class-level requirements were checked; this part's own contract is not in the library.
)";

// A part without a contract gets a different answer from one that was checked with no findings,
// such as kCheckU1: the text states outright that nothing ran. The library id in the heading is
// the symbol's own, as there is no contract to take a name from. From the second line on it is the
// same advice as in kNoContract.
inline const char* kCheckY1 = R"(Y1 (Device:Crystal) has no contract, so nothing was checked. THIS IS NOT A PASS, and it must not be reported as one. run_erc still covers the pin-level faults on this part; what is missing is only the part-specific requirements.
DO NOT STOP HERE. Say plainly that the tool cannot confirm the requirements, then give the user the ways forward and mark ONE as your recommendation, with the reason:
  1. `/contract Y1` — Brevant reads the part's datasheet and works the requirements out, after which this tool has something to return. Add the PDF (`/contract Y1 file.pdf`) if they have it. Suggest it; you cannot run it yourself.
  2. lookup_datasheet on the part number, then reason from the datasheet in front of you — clearly marked as YOUR reading of it rather than something the tool confirmed.
  3. get_contract on a comparable part in the same class that IS covered. What holds for the family is worth stating as a family property, never as this part's own specification.
  4. Answer from engineering judgement, labelled as unverified, so the user can decide whether that is enough or whether route 1 is worth the minute it takes.
The user chooses. An honest 'the tool does not know, here is how to find out, and here is what I would expect' is worth far more than either a fabricated requirement or a bare refusal.)";

// The reference is not on the board at all, which is a different case from a part that lacks a
// contract. The answer points to a search instead of the four routes, because those would need a
// part to work on. The unknown reference is inserted twice, and the text is one line without a
// closing line break.
inline const char* kCheckZZ9 = R"(No component "ZZ9" on the open board. Before concluding it does not exist, call search_design("ZZ9") — the usual cause is a designator remembered slightly wrong, and guessing a second one wastes a round. If the search is empty too, say the part is not on this board and ask which one was meant rather than answering about a different part.)";

// The answer to a contract lookup when no contracts are loaded at all. It does not name the part:
// the words "that part" stand where kNoContract has Y1, including inside the /contract commands.
// The second line gives the usual cause, so the gap is put down to the machine and not to the
// part.
inline const char* kNotLoaded = R"(No component contracts are available on this machine, so nothing can be CONFIRMED about what a part requires. Do not guess the requirements and do not present them as checked.
The contracts are fetched alongside the online library index, so the usual cause is a machine that has not reached it yet rather than a part nothing is known about.
DO NOT STOP HERE. Say plainly that the tool cannot confirm the requirements, then give the user the ways forward and mark ONE as your recommendation, with the reason:
  1. `/contract that part` — Brevant reads the part's datasheet and works the requirements out, after which this tool has something to return. Add the PDF (`/contract that part file.pdf`) if they have it. Suggest it; you cannot run it yourself.
  2. lookup_datasheet on the part number, then reason from the datasheet in front of you — clearly marked as YOUR reading of it rather than something the tool confirmed.
  3. get_contract on a comparable part in the same class that IS covered. What holds for the family is worth stating as a family property, never as this part's own specification.
  4. Answer from engineering judgement, labelled as unverified, so the user can decide whether that is enough or whether route 1 is worth the minute it takes.
The user chooses. An honest 'the tool does not know, here is how to find out, and here is what I would expect' is worth far more than either a fabricated requirement or a bare refusal.)";

// The same situation for a check instead of a lookup. Here U1 is named in the /contract commands,
// although U1 passes in kCheckU1 once contracts are loaded; the two strings show that the answer
// depends on the loaded contracts and not on the board alone. It says that nothing ran, so that a
// lack of findings is not taken for a pass.
inline const char* kCheckNotLoaded = R"(No component contracts are available, so this part cannot be checked electrically. This is NOT a clean bill of health — nothing ran.
DO NOT STOP HERE. Say plainly that the tool cannot confirm the requirements, then give the user the ways forward and mark ONE as your recommendation, with the reason:
  1. `/contract U1` — Brevant reads the part's datasheet and works the requirements out, after which this tool has something to return. Add the PDF (`/contract U1 file.pdf`) if they have it. Suggest it; you cannot run it yourself.
  2. lookup_datasheet on the part number, then reason from the datasheet in front of you — clearly marked as YOUR reading of it rather than something the tool confirmed.
  3. get_contract on a comparable part in the same class that IS covered. What holds for the family is worth stating as a family property, never as this part's own specification.
  4. Answer from engineering judgement, labelled as unverified, so the user can decide whether that is enough or whether route 1 is worth the minute it takes.
The user chooses. An honest 'the tool does not know, here is how to find out, and here is what I would expect' is worth far more than either a fabricated requirement or a bare refusal.)";

} // namespace golden
