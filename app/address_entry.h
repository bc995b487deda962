#pragma once
// What the parameters dialog makes of its two masked fields, kept apart from
// the widgets so that every case can be checked without a window. Texts are
// UTF-8 (they go to the dialog, never to a file).
#include <optional>
#include <string>
#include <string_view>

namespace orbal::app {

// The address field: four groups of three positions with fixed dots between
// them, 15 characters in all; '_' (or a blank) marks an empty position.
inline constexpr std::string_view kEmptyAddressField = "___.___.___.___";

// The field's text as an address to store: each group without its blanks,
// an empty group read as "0", leading zeros dropped ("010" gives "10", "000"
// gives "0") so that the stored text is the one the server compares with a
// client's address. An untouched field gives "0.0.0.0". Missing positions of
// a short text count as blanks. Characters other than digits and blanks stay
// in their group, for AddressRefusal to turn away.
std::string NormaliseAddress(std::string_view fieldText);

// Nothing when NormaliseAddress's result may join the list; otherwise the
// message to show (a group above 255, or a group that is not a number).
std::optional<std::string> AddressRefusal(std::string_view address);

// The port field holds up to five digits, so that every port from 0 to
// 65535 survives an OK. Nothing when the text (blanks already trimmed) may be
// saved: empty (the default port is written then) or a number up to 65535;
// otherwise the message to show.
std::optional<std::string> PortRefusal(std::string_view trimmedText);

// What the port field shows for the "Port" value of the parameter file:
// the text itself when it is a plain number that fits the field, otherwise
// the port the server reads from it (a hexadecimal or signed value, a text
// that is no number and so means the default) when that is a port; empty
// when no port can be shown.
std::string PortFieldText(std::string_view storedText, int readAsInteger);

}  // namespace orbal::app
