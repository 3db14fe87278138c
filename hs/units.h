#pragma once
// Units, number texts and check statuses of the high-speed library. The model computes in SI
// units; these helpers print numbers for people and read what people type. Every text is the
// same whatever the process locale: the decimal separator is always a point.

#include <string>

namespace HS {

// pi, the one value the library computes with.
inline constexpr double kPi = 3.141592653589793;

// Length units a person may choose for display.
enum class LengthUnit { Mm = 0, Mil = 1, Um = 2, In = 3 };

// "mm", "mil", "um", "in"; a value out of range behaves as millimetres.
std::string unitName(LengthUnit unit);
double toUnit(double metres, LengthUnit unit);
double fromUnit(double value, LengthUnit unit);

// The number with `decimals` digits after the point, as "%.*f" prints it in the C locale
// (negative decimals mean 0; NaN and infinities read "nan", "inf", "-inf"). The printed
// number is cut to 63 characters.
std::string fixed(double x, int decimals);
// A length in metres as millimetres with three decimals and " mm" ("1.600 mm"); a length
// that is not finite reads as `fixed` writes it ("nan mm").
std::string metresText(double metres);
// The length in the unit, one space and the unit's text ("1.600 mm"); negative decimals take
// the unit's default (mm 3, mil 2, um 1, in 2, out of range 2); "--" when not finite.
std::string formatLength(double metres, LengthUnit unit, int decimals);
// The number scaled by an SI prefix chosen from its magnitude, printed with `digits`
// significant digits ("%g": trailing zeros dropped), a space, the prefix and the unit
// ("1.5 ns", "999 kHz", "50 ohm"); "--" when not finite.
std::string formatSI(double x, const std::string& unit, int digits);
std::string formatTime(double seconds, int digits);
std::string formatFrequency(double hertz, int digits);

// Readers of typed values. Whitespace is dropped, a decimal comma is accepted and the unit
// suffix is not case-sensitive. They write `out` only when they return true.
// A bare number is in `defaultUnit`; suffixes mm, th, thou, mil, mils, um, µm, micron, in,
// inch, ", cm, m and oz (copper thickness).
bool parseLength(const std::string& text, LengthUnit defaultUnit, double& metres);
// A bare number is in picoseconds; suffixes ps, fs, ns, us, µs, ms, s.
bool parseTime(const std::string& text, double& seconds);
// A bare number is in megahertz; suffixes hz, khz, mhz (also "mHz"), ghz.
bool parseFrequency(const std::string& text, double& hertz);
// Capacitor values as schematics write them: "100n", "4u7", "0.1uF", "1.5 pF", "10µF",
// "100fF", "1f5", "2F". Text before the first number is skipped; the value must be above 0.
bool parseCapacitance(const std::string& text, double& farads);

// The verdict of one check.
enum class Status { Pass = 0, Fail = 1, Warning = 2, Unknown = 3, NotRun = 4, Stale = 5 };

// "PASS", "FAIL", "WARNING", "UNKNOWN", "NOT RUN", "STALE"; "?" out of range.
std::string statusName(Status status);
// "pass", "fail", "warning", "unknown", "not_run", "stale"; "?" out of range.
std::string statusId(Status status);
// Exactly an id or a display name; false otherwise, `out` untouched.
bool statusFromId(const std::string& text, Status& out);
// Severity order, most severe first: fail 0, warning 1, unknown 2, stale 3, not run 4,
// pass 5; 6 out of range.
int statusRank(Status status);

} // namespace HS
