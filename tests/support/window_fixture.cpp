#include "support/window_fixture.h"

#include "app/session_state.h"
#include "link/clock.h"
#include "link/interface_session.h"
#include "sim/sim_interface.h"
#include "support/process_records.h"
#include "support/violations.h"

void WindowFixture::SetUp()
{
    useVirtualClock();
    resetProcessRecords();
    resetViolationExpectations();
}

void WindowFixture::TearDown()
{
    form.reset();
    // The window closes its slots; a test that opened one without a window is closed here.
    closeAllDevices();
    checkViolations();
}

int WindowFixture::addInterface(const std::string& description, const std::string& serial)
{
    return sim::addDevice(description, serial);
}

void WindowFixture::attachEncoder(int device, std::shared_ptr<sim::LineDevice> encoder)
{
    sim::attach(device, std::move(encoder));
}

WindowOptions WindowFixture::englishOptions()
{
    WindowOptions o;
    o.startLanguage = QStringLiteral("en");
    return o;
}

WindowOptions WindowFixture::options(bool oem, bool service, const QString& language)
{
    WindowOptions o;
    o.edition = {oem, service};
    o.startLanguage = language;
    return o;
}

TForm1& WindowFixture::createWindow(WindowOptions o)
{
    form = std::make_unique<TForm1>(o);
    return *form;
}

QStringList WindowFixture::logLines() const
{
    return form ? form->Memo3->lines() : QStringList{};
}
