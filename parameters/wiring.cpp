// The parameter rows' controls wired to their handlers; every handler runs guarded, so an
// exception escaping it is shown and the tool goes on.
#include "app/Unit1.h"
#include "app/app_exceptions.h"

void TForm1::connectParameterHandlers()
{
    auto listChange = [this](TComboBox* list, void (TForm1::*handler)(QObject*)) {
        QObject::connect(list, &QComboBox::currentIndexChanged, this,
                         [this, list, handler] { runGuarded([&] { (this->*handler)(list); }); });
    };
    auto exit = [this](TEdit* edit, void (TForm1::*handler)(QObject*)) {
        edit->onExit = [this, edit, handler] { runGuarded([&] { (this->*handler)(edit); }); };
    };
    auto keyDown = [this](TEdit* edit, void (TForm1::*handler)(QObject*, int, QChar&)) {
        edit->onKeyDown = [this, edit, handler](int key, QChar& keyChar) {
            runGuarded([&] { (this->*handler)(edit, key, keyChar); });
        };
    };

    keyDown(Edit2, &TForm1::Edit2KeyDown);
    exit(Edit2, &TForm1::Edit2Exit);
    keyDown(Edit7, &TForm1::Edit7KeyDown);
    exit(Edit7, &TForm1::Edit7Exit);
    listChange(ComboBox3, &TForm1::ComboBox3Change);
    listChange(ComboBox4, &TForm1::ComboBox4Change);
    QObject::connect(Button3, &QAbstractButton::clicked, this,
                     [this] { runGuarded([this] { Button3Click(Button3); }); });
    listChange(ComboBox5, &TForm1::ComboBox5Change);
    listChange(ComboBox6, &TForm1::ComboBox6Change);
}
