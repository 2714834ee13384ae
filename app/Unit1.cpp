// The window module: creation (controls, language, wiring), FormCreate with the edition set-up,
// refreshLayout, and FormDestroy.
#include "app/Unit1.h"

#include "app/app_exceptions.h"
#include "app/icon_tooltips.h"
#include "app/interface_tooltip.h"
#include "app/lang.h"
#include "app/log_translation.h"
#include "app/model_entries.h"
#include "app/window_placement.h"
#include "app/first_paint.h"
#include "app/session_state.h"
#include "link/interface_session.h"
#include "link/log_sink.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSignalBlocker>

// Set by the constructor before FormCreate runs, so it already points at this window during
// FormCreate and the connect it starts; the destructor clears it only while it still points at
// this window.
TForm1* Form1 = nullptr;
// Entries 0 to 6 feed the model list and entry 7 the interface list; FormCreate copies them from
// the edition's table, so any reader must run after FormCreate.
std::array<QString, 8> modelNames;

namespace {

// Colours as 32-bit ARGB, the form QColor::fromRgba and the controls' colour setters take here.
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kDarkBackground = 0xFF3D3935;
constexpr std::uint32_t kGreen = 0xFF00B08B;

// Only moves the backdrop, to the button's corner one pixel lower; its size stays as designed.
void placeBackdrop(TRectangle* backdrop, const QWidget* button)
{
    backdrop->move(button->x(), button->y() + 1);
}

}  // namespace

// The order matters: the controls must exist before the language is set and before connectHandlers
// wires them, and the log sink is installed before FormCreate so the lines of its first connect
// reach Memo3.
TForm1::TForm1(const WindowOptions& options, QWidget* parent) : QWidget(parent), options_(options)
{
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    buildProfileControls();
    buildHistoryControls();
    buildLineControls();

    // The translation component picks the start language while the design is loaded: the
    // system's user-interface language, or the designed "it" when the platform cannot tell.
    Lang1 = new TLang(this);
    Lang1->setObjectName(QStringLiteral("Lang1"));
    // value_or evaluates the system lookup even when a start language is given; an empty start
    // language, given or found, falls back to "it" below.
    QString start = options_.startLanguage.value_or(
        TLang::systemLanguageCode(QLocale::system().uiLanguages()));
    if (start.isEmpty())
        start = QStringLiteral("it");
    Lang1->setLanguage(start);
    buildRecordsControls();

    connectHandlers();
    installIconTooltips(*this);
    installInterfaceTooltip(*this);
    // Each log line is translated into the language active when it arrives, so a flag switch
    // affects later lines only; the destructor removes both hooks because they capture this
    // window.
    setLogSink([this](const std::string& line) {
        Memo3->addLine(translateLogLine(QString::fromStdString(line), Lang1->language()));
        Memo3->scrollToEnd();
    });
    setLogTranslator([this](const std::string& line) {
        return translateLogLine(QString::fromStdString(line), Lang1->language()).toStdString();
    });
    Form1 = this;
    // FormCreate runs inside runGuarded, so an exception it raises is presented and the
    // constructor still completes.
    runGuarded([this] { FormCreate(this); });
}

// FormDestroy may already have run from closeEvent; its destroyed_ flag makes this call do nothing
// then.
TForm1::~TForm1()
{
    FormDestroy(this);
    setLogSink(nullptr);
    setLogTranslator(nullptr);
    removeIconTooltips();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::closeEvent(QCloseEvent* e)
{
    FormDestroy(this);
    QWidget::closeEvent(e);
}

void TForm1::connectHandlers()
{
    // Every wired handler receives its control as sender and runs inside runGuarded, so one
    // failing handler shows a message and the event loop goes on; the inner lambda captures by
    // reference, which holds because runGuarded calls it at once.
    auto click = [this](QAbstractButton* b, void (TForm1::*handler)(QObject*)) {
        QObject::connect(b, &QAbstractButton::clicked, this,
                         [this, b, handler] { runGuarded([&] { (this->*handler)(b); }); });
    };
    auto imageClick = [this](TImage* image, void (TForm1::*handler)(QObject*)) {
        // Assignment replaces any earlier onClick, so each image keeps exactly one handler.
        image->onClick = [this, image, handler] { runGuarded([&] { (this->*handler)(image); }); };
    };
    auto listChange = [this](TComboBox* list, void (TForm1::*handler)(QObject*)) {
        // currentIndexChanged also fires on programmatic changes, which is why FormCreate blocks
        // the lists' signals while it fills them.
        QObject::connect(list, &QComboBox::currentIndexChanged, this,
                         [this, list, handler] { runGuarded([&] { (this->*handler)(list); }); });
    };
    auto tick = [this](QTimer* timer, void (TForm1::*handler)(QObject*)) {
        QObject::connect(timer, &QTimer::timeout, this,
                         [this, timer, handler] { runGuarded([&] { (this->*handler)(timer); }); });
    };

    click(Button1, &TForm1::Button1Click);
    click(Button2, &TForm1::Button2Click);
    listChange(ComboBox1, &TForm1::ComboBox1Change);

    imageClick(Image9, &TForm1::Image9Click);
    imageClick(Image28, &TForm1::Image28Click);
    tick(Timer1, &TForm1::Timer1Timer);

    click(Button11, &TForm1::Button11Click);
    click(Button15, &TForm1::Button15Click);
    click(Button16, &TForm1::Button16Click);
    imageClick(Image1, &TForm1::Image1Click);
    imageClick(Image15, &TForm1::Image15Click);

    // The diagnostics page repeats the status row's buttons with the same handlers.
    click(Button4, &TForm1::Button4Click);
    click(Button8, &TForm1::Button4Click);
    click(Button5, &TForm1::Button5Click);
    click(Button14, &TForm1::Button5Click);
    click(Button6, &TForm1::Button6Click);
    click(Button7, &TForm1::Button6Click);

    // The parameter-page and configuration-page handlers are wired by their own subsystems.
    connectParameterHandlers();
    connectCalibrationHandlers();
}

// The language test ignores case, so "IT" also gets the Italian simulation mark; any other
// language gets the English one.
void TForm1::applyCaption()
{
    QString caption = Label18->text();
    if (options_.simulated)
        caption += Lang1->language().compare(QLatin1String("it"), Qt::CaseInsensitive) == 0
                       ? QStringLiteral(" [simulazione]")
                       : QStringLiteral(" [simulation]");
    setWindowTitle(caption);
}

// Example: going from 600 to 900 wide on a top-level window saves the current position, then moves
// the frame, with its title bar counted through frameExtra, onto the screen's available area;
// going back to 600 restores the saved spot and forgets it. An equal width neither saves nor
// restores.
void TForm1::setClientSize(int width, int height)
{
    // Widening (for the configuration page) keeps the whole window on its screen; narrowing
    // again puts it back where it was.
    const bool widening = width > this->width() && isWindow();
    const bool narrowing = width < this->width();
    const QSize frameExtra = frameGeometry().size() - size();
    if (widening)
        placeBeforeWidening_ = pos();
    setFixedSize(width, height);
    // The header band is aligned to the top: it spans the whole client width.
    Rectangle1->setGeometry(0, 0, width, Rectangle1->height());
    if (widening) {
        if (const QScreen* s = screen())
            move(fittedFramePosition(QRect(pos(), QSize(width, height) + frameExtra),
                                     s->availableGeometry()));
    } else if (narrowing && placeBeforeWidening_) {
        move(*placeBeforeWidening_);
        placeBeforeWidening_.reset();
    }
}

// The edition decides the header picture, the model list and which service controls show; both
// editions select model entry 1, OEM from two entries and standard from seven.
void TForm1::FormCreate(QObject* /*sender*/)
{
    session.oemEdition = options_.edition.oemEdition;
    session.serviceMode = options_.edition.serviceMode;

    // Setting up the lists runs no change handler.
    QSignalBlocker quietModels(ComboBox1);
    // The blockers stay in force until the explicit unblock calls, so neither list's change
    // handler runs while items are added and selected.
    QSignalBlocker quietInterfaces(ComboBox2);

    const QList<QWidget*> serviceControls = {Button11, Rectangle16, Label28, Label29};
    if (session.oemEdition) {
        Rectangle1->setPictureFill(Rectangle12->pictureFill());
        for (std::size_t i = 0; i < modelNames.size(); ++i)
            modelNames[i] = QString::fromUtf8(kOemModelNames[i]);
        for (QWidget* w : serviceControls)
            w->hide();
        ComboBox1->clearItems();
        ComboBox1->addItemText(modelNames[0]);
        ComboBox1->addItemText(modelNames[1]);
        ComboBox1->setItemIndex(1);
    } else {
        Rectangle1->setPictureFill(Rectangle11->pictureFill());
        for (std::size_t i = 0; i < modelNames.size(); ++i)
            modelNames[i] = QString::fromUtf8(kStandardModelNames[i]);
        ComboBox1->clearItems();
        for (int i = 0; i <= 6; ++i)
            ComboBox1->addItemText(modelNames[i]);
        ComboBox1->setItemIndex(1);
        // Only the standard edition in service mode shows the service controls, moves the two
        // prompt panels and starts with the serial number unconfirmed and no calibration finished.
        if (session.serviceMode) {
            for (QWidget* w : serviceControls)
                w->show();
            Panel4->move(140, 90);
            Rectangle18->setAlignment(TRectangle::Align::Contents);
            Panel7->move(230, 90);
            Rectangle20->setAlignment(TRectangle::Align::Contents);
            session.serialConfirmed = false;
            session.calibrationFinished = false;
        } else {
            for (QWidget* w : serviceControls)
                w->hide();
        }
    }

    // The caption is built after the edition is known and after Lang1 has set the start language.
    applyCaption();

    ComboBox2->clearItems();
    ComboBox2->addItemText(modelNames[7]);
    ComboBox2->setItemIndex(0);
    // Unblocked before the connect, so changes made from then on reach the change handlers.
    quietModels.unblock();
    quietInterfaces.unblock();

    refreshLayout();
    // A deferred connect runs later from the event loop, outside this call's guard, so it needs
    // its own runGuarded; the direct call is covered by the runGuarded around FormCreate.
    if (options_.connectAfterFirstPaint)
        runAfterFirstPaint(this, [this] { runGuarded([this] { Button1Click(this); }); });
    else
        Button1Click(this);
}

// Centres on the primary screen, whereas setClientSize fits to the window's own screen; when there
// is no primary screen the window keeps its position.
void TForm1::refreshLayout()
{
    const bool oem = session.oemEdition;

    setClientSize(600, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    // Language flags in the lower right corner of the header band.
    const int d = oem ? 20 : 15;
    // The flags sit above the header band's bottom edge, 20 pixels in the OEM edition and 15 in
    // the standard one; Image15 goes left of Image1 with a 5-pixel gap.
    Image1->move(width() - Image1->width() - 5, Rectangle1->height() - Image1->height() - d);
    Image15->move(Image1->x() - Image15->width() - 5, Image1->y());

    // Pages: parameters and diagnostics below the connection area, configuration to their right.
    Panel1->setGeometry(0, 200, Panel1->width(), height() - 200);
    Panel1->hide();
    Panel2->setGeometry(Panel1->x(), Panel1->y(), Panel2->width(), Panel1->height());
    Panel2->hide();
    Panel3->setGeometry(Panel1->x() + Panel1->width(), Panel1->y(), Panel3->width(),
                        Panel1->height());
    Panel3->hide();

    // Reused at the end, so each backdrop's fill must be set before the buttons copy it.
    const std::pair<TRectangle*, QWidget*> backdrops[] = {
        {Rectangle2, Button1}, {Rectangle3, Button2}, {Rectangle4, Button3},
        {Rectangle5, Button4}, {Rectangle6, Button5}, {Rectangle7, Button6},
        {Rectangle8, Button8}, {Rectangle9, Button7}, {Rectangle10, Button14}};
    for (const auto& [backdrop, button] : backdrops)
        placeBackdrop(backdrop, button);

    // Colours by edition.
    setAutoFillBackground(!oem);
    if (!oem) {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor::fromRgba(kDarkBackground));
        setPalette(p);
    }
    const std::uint32_t text = oem ? kBlack : kWhite;
    for (TLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9,
                      Label10, Label16, Label17, Label19, Label20})
        l->setFontColor(text);
    for (TButton* b : {Button1, Button2, Button7, Button8, Button14})
        b->setFontColor(text);
    // Button3 and Button4 stay black in both editions because their backdrops, Rectangle4 and
    // Rectangle5, are always white.
    for (TButton* b : {Button3, Button4})
        b->setFontColor(kBlack);
    for (TButton* b : {Button5, Button6, Button11})
        b->setFontColor(text);
    const std::uint32_t accent = oem ? kWhite : kGreen;
    for (TRectangle* r : {Rectangle2, Rectangle3, Rectangle6, Rectangle7, Rectangle8, Rectangle9,
                          Rectangle10, Rectangle16})
        r->setFillColor(accent);
    for (TRectangle* r : {Rectangle4, Rectangle5})
        r->setFillColor(kWhite);
    for (TRectangle* r : {Rectangle21, Rectangle22}) {
        r->setVisible(!oem);
        if (!oem)
            r->setAlignment(TRectangle::Align::Client);
    }

    // Each button's face and its disabled text follow the backdrop it sits on.
    for (const auto& [backdrop, button] : backdrops)
        static_cast<TButton*>(button)->setBackdropColor(backdrop->fillColor());
    Button11->setBackdropColor(Rectangle16->fillColor());
}

void TForm1::FormDestroy(QObject* /*sender*/)
{
    // Runs once, from closing the window or from destroying it, whichever comes first.
    if (destroyed_)
        return;
    // Set before closeAllDevices, so a second call returns even if closing the devices throws.
    destroyed_ = true;
    closeAllDevices();
}
