// The parameter rows' controls and the session's values, from the encoder picture: what the
// encoder holds in effect as it last answered, never the value a handler meant to write. A
// setting the picture does not know (or a code outside its table) shows no entry.
#pragma once

class TForm1;

// Sets the session's values (counts, direction, index length, filter, SPI resolution and speed,
// the SPI position scale) and the controls (Edit2, Edit7, ComboBox3..6) without running their
// handlers. Sends nothing to the encoder.
void showPictureInRows(TForm1& f);
