// The configuration page's process-wide state beside SessionState: the configure-and-verify
// sequence, the seven calibration values with their history, the run counters and the serial
// number of the record. configStep, serialConfirmed and calibrationFinished live in SessionState.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

class TLabel;
class TImage;

// Configure-and-verify sequence.
extern int configAddress;  // chip register number in step 1, pulse-width address in steps 5..8
extern bool firstPassMismatch;
extern bool secondPassMismatch;
// A rewrite of the first pass was not activated and saved: the register may read right now,
// but the encoder would lose it at the next power cycle.
extern bool rewriteNotSaved;
// After a failed rewrite the register could not be set back to the value in effect: the encoder
// may hold a pending value that the next activation from any action would take.
extern bool rewriteLeftPending;

// One watched calibration value of the iC-TW8.
struct CalibrationValue {
    const char* name;
    const char* labelPrefix;
    std::uint16_t address;
    std::uint8_t readCommand;  // PWM_READ_WORD: the whole reply; PWM_READ_BYTE: its low byte
    TLabel* label = nullptr;
    TImage* icon = nullptr;
    std::uint16_t lastSample = 0;           // the latest successful read, kept across runs
    std::array<std::uint16_t, 15> history{};  // ages 0..14
    bool stable = false;
};

constexpr int calibrationValueCount = 7;
// DGAIN, DOFFS, DOFFC, DPH, AGAIN, AOFFS, AOFFC: the order of reading, testing and recording.
extern std::array<CalibrationValue, calibrationValueCount> calibrationValues;

extern int stableTicks;              // never below 0; above 20 ends the run
constexpr int stableTolerance = 5;
// The serial number as the record carries it: Latin-1 bytes.
extern QByteArray serialNumberText;

// Back to the state at program start (tests that share a process).
void resetCalibrationState();
