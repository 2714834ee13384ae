// The pulse-width families' count direction codes, by family and index length code.
#pragma once

#include "app/session_state.h"

#include <cstdint>
#include <optional>

// The code that sets `standard` (true) or inverted counting; empty for an index length code
// other than 0 or 1 or a family without codes.
std::optional<std::uint8_t> directionCode(EncoderFamily family, std::uint16_t indexLengthCode, bool standard);

// Whether `code` means Standard (true) or Inverted (false); empty when the code is not in the
// family's column for that index length.
std::optional<bool> directionIsStandard(EncoderFamily family, std::uint16_t indexLengthCode, std::uint8_t code);
