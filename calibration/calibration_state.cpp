/*
 * Defines the configuration page's global state. The seven calibration values start as copies of
 * one constant table, and resetCalibrationState copies that table back over them.
 */
#include "calibration/calibration_state.h"

#include "calibration/recorded_serials.h"

#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"

int configAddress = 0;
bool firstPassMismatch = false;
bool secondPassMismatch = false;
bool rewriteNotSaved = false;
bool rewriteLeftPending = false;

namespace {
constexpr std::array<CalibrationValue, calibrationValueCount> kCalibrationValues = {{
    {"DGAIN", "DGAIN...", reg::PWM_CAL_DGAIN, PWM_READ_WORD},
    {"DOFFS", "DOFFS...", reg::PWM_CAL_DOFFS, PWM_READ_WORD},
    {"DOFFC", "DOFFC...", reg::PWM_CAL_DOFFC, PWM_READ_WORD},
    {"DPH", "DPH...", reg::PWM_CAL_DPH, PWM_READ_WORD},
    {"AGAIN", "AGAIN...", reg::PWM_CAL_AGAIN, PWM_READ_BYTE},
    {"AOFFS", "AOFFS...", reg::PWM_CAL_AOFFS, PWM_READ_BYTE},
    {"AOFFC", "AOFFC...", reg::PWM_CAL_AOFFC, PWM_READ_BYTE},
}};
}  // namespace

std::array<CalibrationValue, calibrationValueCount> calibrationValues = kCalibrationValues;
int stableTicks = 0;
QByteArray serialNumberText;

void resetCalibrationState()
{
    configAddress = 0;
    firstPassMismatch = secondPassMismatch = rewriteNotSaved = rewriteLeftPending = false;
    // Copying the table also sets each label and icon to nullptr, so connectCalibrationHandlers
    // must tie them again before startCalibration uses them.
    calibrationValues = kCalibrationValues;
    stableTicks = 0;
    serialNumberText.clear();
    // Recorded serials are forgotten too, so a later record does not see serials from before the
    // reset.
    forgetRecordedSerials();
}
