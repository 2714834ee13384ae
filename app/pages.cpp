// The configuration page (open, close, power-cycle prompt) and the language flags.
#include "app/Unit1.h"

#include "app/lang.h"
#include "app/session_state.h"

void TForm1::Button11Click(QObject* /*sender*/)
{
    setClientSize(1200, 600);
    session.serialConfirmed = false;
    session.calibrationFinished = false;
    Panel4->hide();
    Panel3->show();
    Panel3->raise();
    for (TImage* i : {Image26, Image16, Image19, Image20, Image21, Image22, Image23, Image24})
        i->hide();
}

void TForm1::Button15Click(QObject* sender)
{
    setClientSize(600, 600);
    hideResultIcons();
    // Reads the last chosen family again, even when its identification failed.
    readParameters(sender);
    Panel1->show();
    Panel3->hide();
}

void TForm1::Button16Click(QObject* /*sender*/)
{
    Panel4->hide();
    ++session.configStep;
}

void TForm1::Image1Click(QObject* /*sender*/)
{
    Lang1->setLanguage(QStringLiteral("EN"));
    applyCaption();
    retranslateHistory();
    retranslateCharts();
}

void TForm1::Image15Click(QObject* /*sender*/)
{
    Lang1->setLanguage(QStringLiteral("IT"));
    applyCaption();
    retranslateHistory();
    retranslateCharts();
}
