// The interface list's tooltip: the serial number and the location of the interface in use, so
// an operator at a station with several interfaces can tell which one the window talks to.
#pragma once

#include <QString>

class TForm1;

// The tooltip in the window's current language.
QString interfaceInUseText(const TForm1& form);

// Gives ComboBox2 its tooltip, worked out each time it is shown (so it follows reconnections and
// the language flags).
void installInterfaceTooltip(TForm1& form);
