// The family branches of the resolution and interpolation handlers (parameters/resolution*.cpp).
#pragma once

#include <QObject>

#include <cstdint>

class TForm1;
class HandlerFrame;

void programPwmRotaryResolution(TForm1& f, QObject* sender, std::int64_t pulses, HandlerFrame& frame);
void programSpiResolution(TForm1& f, QObject* sender, std::int64_t pulses, HandlerFrame& frame);
// Linear families, from session.linearInterpolation: write the counts, rebuild the speed list
// and select its top entry, store, read the counts back, read the status.
void writeLinearInterpolation(TForm1& f, QObject* sender, HandlerFrame& frame);
