// The window at a station with several interfaces: the interface list tells which one is in use,
// two interfaces with one serial number are still two interfaces, and each simulated interface of
// --simulate=SER1,SER2 has an encoder of its own.
#include "support/window_fixture.h"

#include "app/command_line.h"
#include "app/interface_options.h"
#include "link/interface_session.h"
#include "protocol/register_map.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"

#include <QCoreApplication>
#include <QHelpEvent>

namespace {

// The tooltip as the list shows it when the pointer rests on it.
QString tooltipShown(TForm1& f)
{
    QHelpEvent rest(QEvent::ToolTip, QPoint(5, 5), f.ComboBox2->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(f.ComboBox2, &rest);
    return f.ComboBox2->toolTip();
}

TEST_F(WindowFixture, TheInterfaceListsTooltipNamesTheInterfaceInUseInTheWindowsLanguage)
{
    const int first = addInterface("KIT_TR/MV40 B", "FT1B");
    const int second = addInterface("KIT_TR/MV40 B", "FT2B");
    TForm1& f = createWindow();
    // The last interface opened is the one in use.
    EXPECT_EQ(f.ComboBox2->toolTip(), "Interface in use: serial number \"FT2B\", location usb:1-2");
    f.Image15Click(f.Image15);
    EXPECT_EQ(tooltipShown(f), "Interfaccia in uso: numero di serie \"FT2B\", posizione usb:1-2");

    sim::unplug(second);
    f.Button1Click(f.Button1);
    EXPECT_EQ(tooltipShown(f), "Interfaccia in uso: numero di serie \"FT1B\", posizione usb:1-1");
    sim::unplug(first);
    f.Button1Click(f.Button1);
    EXPECT_EQ(tooltipShown(f), "Nessuna interfaccia in uso");
    f.Image1Click(f.Image1);
    EXPECT_EQ(tooltipShown(f), "No interface in use");
}

TEST_F(WindowFixture, TwoInterfacesWithOneSerialAreTwoInterfacesAndTheLogSaysWhy)
{
    const int first = addInterface("KIT_TR/MV40 B", "B");
    const int second = addInterface("KIT_TR/MV40 B", "B");
    TForm1& f = createWindow(options(true, false, "it"));
    EXPECT_TRUE(sim::isOpen(first));
    EXPECT_TRUE(sim::isOpen(second));
    EXPECT_TRUE(f.Memo3->lines().contains(
        "Interfacce con lo stesso numero di serie \"B\" (usb:1-1, usb:1-2): ognuna è aperta dalla sua posizione."))
        << f.Memo3->lines().join('\n').toStdString();
    EXPECT_EQ(f.ComboBox2->toolTip(), "Interfaccia in uso: numero di serie \"B\", posizione usb:1-2");
}

TEST_F(WindowFixture, EachSimulatedInterfaceHasItsOwnEncoder)
{
    const CommandLine commandLine = parseCommandLine({"encoder-setup", "--simulate=A1,B2"});
    const auto encoders = installSimulatedInterfaces(commandLine);
    ASSERT_EQ(encoders.size(), 2u);
    TForm1& f = createWindow();
    f.Button2Click(f.Button2);
    ASSERT_EQ(f.Edit2->text(), "1024");
    f.Edit2->setText("2048");
    f.Edit2Exit(f.Edit2);
    // The interface in use is B2, the last listed: only its encoder was programmed.
    EXPECT_EQ(encoders[1]->pwm().savedWord(reg::PWM_COUNTS), 2048 * 4);
    EXPECT_EQ(encoders[0]->pwm().savedWord(reg::PWM_COUNTS), 1024 * 4);
}

}  // namespace
