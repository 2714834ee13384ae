// Wires the configuration page's buttons, timers and serial field to their handlers, and ties
// each calibration value to its label and icon.
#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "calibration/calibration_chart.h"
#include "calibration/calibration_state.h"

void TForm1::connectCalibrationHandlers()
{
    // Every handler runs inside runGuarded and gets the emitting button or timer as its sender.
    auto click = [this](QAbstractButton* b, void (TForm1::*handler)(QObject*)) {
        QObject::connect(b, &QAbstractButton::clicked, this,
                         [this, b, handler] { runGuarded([&] { (this->*handler)(b); }); });
    };
    auto tick = [this](QTimer* timer, void (TForm1::*handler)(QObject*)) {
        QObject::connect(timer, &QTimer::timeout, this,
                         [this, timer, handler] { runGuarded([&] { (this->*handler)(timer); }); });
    };
    click(Button12, &TForm1::Button12Click);
    click(Button10, &TForm1::Button10Click);
    click(Button13, &TForm1::Button13Click);
    click(Button17, &TForm1::Button17Click);
    tick(Timer2, &TForm1::Timer2Timer);
    tick(Timer3, &TForm1::Timer3Timer);
    // The serial field's key handler is guarded the same way; its character argument is ignored.
    Edit5->onKeyDown = [this](int key, QChar&) { runGuarded([&] { Edit5KeyDown(Edit5, key); }); };

    // The pairs must follow calibrationValues' order, DGAIN to AOFFC, since index i ties value i
    // to its label and icon.
    const std::array<std::pair<TLabel*, TImage*>, calibrationValueCount> controls = {{
        {Label11, Image16}, {Label15, Image19}, {Label23, Image20}, {Label24, Image21},
        {Label25, Image22}, {Label26, Image23}, {Label27, Image24}}};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        calibrationValues[i].label = controls[i].first;
        calibrationValues[i].icon = controls[i].second;
    }
    // Built last, after every calibration value has its label and icon.
    buildCalibrationChart(*this);
}
