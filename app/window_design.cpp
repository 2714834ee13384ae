// The window's design: every control under its name with its design text, position and size,
// the pictures of the resource holder, and the timers.
#include "app/Unit1.h"
#include "link/log_sink.h"

#include <QFont>
#include <QImage>
#include <QResource>

#include <cstring>

static void initResources()
{
    // The resources live in a static library; make sure they are linked and registered.
    Q_INIT_RESOURCE(resources);
}

namespace {

// Rendered from resources/pictures/<name>.svg at build time, at the size the window shows it, and
// stored as raw pixels (see resources/render_pictures.cpp), so nothing is decoded.
QPixmap picture(const char* name)
{
    const QResource stored(QStringLiteral(":/pictures/%1.argb").arg(QLatin1String(name)));
    quint32 extent[2] = {0, 0};
    if (stored.isValid() && stored.compressionAlgorithm() == QResource::NoCompression
        && stored.size() >= qint64(sizeof extent))
        std::memcpy(extent, stored.data(), sizeof extent);
    if (stored.size() != qint64(sizeof extent) + qint64(extent[0]) * extent[1] * 4 || extent[0] == 0)
        return QPixmap();  // missing or malformed: the control shows no picture
    // Copied rather than wrapped: resource data carries no alignment promise.
    QImage pixels{int(extent[0]), int(extent[1]), QImage::Format_ARGB32_Premultiplied};
    const uchar* row = stored.data() + sizeof extent;
    for (int y = 0; y < pixels.height(); ++y, row += pixels.width() * 4)
        std::memcpy(pixels.scanLine(y), row, std::size_t(pixels.width()) * 4);
    return QPixmap::fromImage(std::move(pixels));
}

template <class T>
T* make(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    T* c = new T(parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(x, y, w, h);
    return c;
}

template <class T>
T* make(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h)
{
    T* c = make<T>(parent, name, x, y, w, h);
    c->setText(QString::fromUtf8(text));
    return c;
}

TImage* icon(QWidget* parent, const char* name, int x, int y, const QPixmap& pic = {},
             int size = 32)
{
    TImage* i = make<TImage>(parent, name, x, y, size, size);
    if (!pic.isNull())
        i->setPicture(pic);
    return i;
}

TComboBox* list(QWidget* parent, const char* name, int x, int y, QStringList items = {})
{
    TComboBox* c = make<TComboBox>(parent, name, x, y, 180, 32);
    for (const QString& item : items)
        c->addItem(item);  // design entries: the first is selected, as designed
    return c;
}

TRectangle* backdrop(QWidget* parent, const char* name, const QWidget* button)
{
    TRectangle* r = make<TRectangle>(parent, name, button->x(), button->y() + 1, button->width(),
                                      button->height());
    r->stackUnder(const_cast<QWidget*>(button));
    return r;
}

void bold(QWidget* w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

constexpr std::uint32_t kOnDark = 0xFFE6E6E6;
constexpr std::uint32_t kPageFill = 0xFF3D3935;

}  // namespace

void TForm1::buildControls()
{
    initResources();
    const QPixmap tick = picture("tick");

    // Header band, aligned to the top; its picture comes from a holder in FormCreate.
    Rectangle1 = make<TRectangle>(this, "Rectangle1", 0, 0, 600, 70);
    Image1 = icon(this, "Image1", 555, 30, {}, 0);
    Image1->resize(40, 20);
    Image1->setPicture(picture("flag_en"));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(QStringLiteral("English"));
    Image15 = icon(this, "Image15", 510, 30, {}, 0);
    Image15->resize(40, 20);
    Image15->setPicture(picture("flag_it"));
    Image15->setCursor(Qt::PointingHandCursor);
    Image15->setToolTip(QStringLiteral("Italiano"));

    // Connection area.
    Label1 = make<TLabel>(this, "Label1", "Interface type:", 18, 85, 191, 22);
    ComboBox2 = list(this, "ComboBox2", 210, 81);
    Image7 = icon(this, "Image7", 395, 81);
    Image7->hide();
    Button1 = make<TButton>(this, "Button1", "Connect", 432, 80, 100, 32);
    Rectangle2 = backdrop(this, "Rectangle2", Button1);

    Label3 = make<TLabel>(this, "Label3", "Encoder:", 18, 125, 191, 22);
    ComboBox1 = list(this, "ComboBox1", 210, 121);
    Image8 = icon(this, "Image8", 395, 121);
    Image8->hide();
    Button2 = make<TButton>(this, "Button2", "Connect", 432, 120, 100, 32);
    Button2->setEnabled(false);
    Rectangle3 = backdrop(this, "Rectangle3", Button2);

    Label2 = make<TLabel>(this, "Label2", "Current position:", 18, 165, 191, 22);
    Edit1 = make<TEdit>(this, "Edit1", "0", 210, 161, 180, 32);
    Edit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit1->setReadOnly(true);
    Image9 = icon(this, "Image9", 395, 161, picture("play"));
    Image28 = icon(this, "Image28", 427, 161, picture("stop"));
    Label28 = make<TLabel>(this, "Label28", "pos_modificata", 464, 156, 140, 22);
    Label29 = make<TLabel>(this, "Label29", "pos_grezza", 464, 180, 140, 22);
    for (TLabel* l : {Label28, Label29}) {
        l->setFontColor(kOnDark);
        l->setFont(QFont(QStringLiteral("monospace"), l->font().pointSize()));
    }

    // Parameters page.
    Panel1 = make<TPanel>(this, "Panel1", 0, 200, 600, 400);
    Rectangle21 = make<TRectangle>(Panel1, "Rectangle21", 0, 0, 600, 400);
    Rectangle21->setFillColor(kPageFill);
    Rectangle21->hide();
    Label19 = make<TLabel>(Panel1, "Label19", "Programmable parameters:", 18, 10, 300, 22);
    bold(Label19);
    Label4 = make<TLabel>(Panel1, "Label4", "Resolution:", 18, 50, 191, 22);
    Edit2 = make<TEdit>(Panel1, "Edit2", 210, 46, 180, 32);
    Edit2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Image10 = icon(Panel1, "Image10", 395, 46, tick);
    Label33 = make<TLabel>(Panel1, "Label33", "interpolation: ", 448, 14, 140, 22);
    Label33->setFontColor(kOnDark);
    Label33->hide();
    Edit7 = make<TEdit>(Panel1, "Edit7", 450, 48, 120, 32);
    Edit7->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit7->hide();
    Label5 = make<TLabel>(Panel1, "Label5", "Count direction:", 18, 90, 191, 22);
    ComboBox3 = list(Panel1, "ComboBox3", 210, 86, {QStringLiteral("Standard"), QStringLiteral("Inverted")});
    Image11 = icon(Panel1, "Image11", 395, 86, tick);
    Label6 = make<TLabel>(Panel1, "Label6", "Index length:", 18, 130, 191, 22);
    ComboBox4 = list(Panel1, "ComboBox4", 210, 126,
                     {QString::fromUtf8("90°el"), QString::fromUtf8("180°el")});
    Image12 = icon(Panel1, "Image12", 395, 126, tick);
    Label7 = make<TLabel>(Panel1, "Label7", "Index position:", 18, 170, 191, 22);
    Button3 = make<TButton>(Panel1, "Button3", "set", 210, 165, 100, 32);
    Rectangle4 = backdrop(Panel1, "Rectangle4", Button3);
    Image13 = icon(Panel1, "Image13", 395, 165, tick);
    Label16 = make<TLabel>(Panel1, "Label16", "Output circuit:", 18, 210, 191, 22);
    ComboBox5 = list(Panel1, "ComboBox5", 210, 206,
                     {QStringLiteral("5V (Line driver)"), QStringLiteral("5-30V (PP/LD)")});
    Image17 = icon(Panel1, "Image17", 395, 206, tick);
    Label17 = make<TLabel>(Panel1, "Label17", "Max rpm:", 18, 250, 191, 22);
    ComboBox6 = list(Panel1, "ComboBox6", 210, 246);
    Image18 = icon(Panel1, "Image18", 395, 246, tick);
    Label20 = make<TLabel>(Panel1, "Label20", "best performance", 432, 246, 160, 34);
    Label20->setWordWrap(true);
    {
        QFont small = Label20->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        Label20->setFont(small);
    }
    Label8 = make<TLabel>(Panel1, "Label8", "Encoder status:", 18, 290, 191, 22);
    Button4 = make<TButton>(Panel1, "Button4", "Read", 210, 285, 95, 32);
    Rectangle5 = backdrop(Panel1, "Rectangle5", Button4);
    Image14 = icon(Panel1, "Image14", 310, 286, tick);
    Label9 = make<TLabel>(Panel1, "Label9", "1_No_error", 345, 290, 85, 22);
    Label9->hide();
    Button5 = make<TButton>(Panel1, "Button5", "Clear error", 432, 285, 120, 32);
    Rectangle6 = backdrop(Panel1, "Rectangle6", Button5);
    Button6 = make<TButton>(Panel1, "Button6", "Advance diagnostic status", 210, 325, 180, 26);
    Rectangle7 = backdrop(Panel1, "Rectangle7", Button6);
    for (TImage* i : {Image10, Image11, Image12, Image13, Image14, Image17, Image18})
        i->hide();
    Panel1->hide();

    // Diagnostics page.
    Panel2 = make<TPanel>(this, "Panel2", 0, 200, 600, 400);
    Rectangle22 = make<TRectangle>(Panel2, "Rectangle22", 0, 0, 600, 400);
    Rectangle22->setFillColor(kPageFill);
    Rectangle22->hide();
    Label10 = make<TLabel>(Panel2, "Label10", "Advance diagnostic status", 18, 10, 300, 22);
    bold(Label10);
    Memo1 = make<TMemo>(Panel2, "Memo1", 18, 40, 564, 280);
    Button8 = make<TButton>(Panel2, "Button8", "Read", 18, 332, 120, 32);
    Rectangle8 = backdrop(Panel2, "Rectangle8", Button8);
    Button14 = make<TButton>(Panel2, "Button14", "Clear error", 150, 332, 120, 32);
    Rectangle10 = backdrop(Panel2, "Rectangle10", Button14);
    Button7 = make<TButton>(Panel2, "Button7", "Back to main page", 362, 332, 220, 32);
    Rectangle9 = backdrop(Panel2, "Rectangle9", Button7);
    Panel2->hide();

    // Configuration page, to the right of the parameters page while open.
    Panel3 = make<TPanel>(this, "Panel3", 600, 200, 600, 400);
    Button12 = make<TButton>(Panel3, "Button12", "Configura i registri ic-TW8", 18, 10, 230, 32);
    CheckBox1 = make<TCheckBox>(Panel3, "CheckBox1", "Avvia taratura dopo la configurazione", 260, 14,
                                322, 24);
    CheckBox1->setChecked(true);
    Button10 = make<TButton>(Panel3, "Button10", "Leggi attuale config", 18, 50, 230, 32);
    Button13 = make<TButton>(Panel3, "Button13", "start taratura", 260, 50, 160, 32);
    // Buttons without a backdrop keep the platform's own face.
    for (TButton* b : {Button12, Button10, Button13})
        b->setStyleSheet(QString());
    {
        QPalette p = CheckBox1->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgba(kOnDark));
        CheckBox1->setPalette(p);
    }
    ProgressBar1 = make<TProgressBar>(Panel3, "ProgressBar1", 18, 94, 564, 18);
    ProgressBar1->setMax(35.0);
    ProgressBar1->setProgress(0.0);

    // The seven calibration values, each with its icon.
    const QPixmap arrow = picture("arrow");
    struct Row {
        TLabel** label;
        const char* labelName;
        const char* text;
        TImage** image;
        const char* imageName;
    };
    const Row rows[] = {{&Label11, "Label11", "DGAIN", &Image16, "Image16"},
                        {&Label15, "Label15", "DOFFS", &Image19, "Image19"},
                        {&Label23, "Label23", "DOFFC", &Image20, "Image20"},
                        {&Label24, "Label24", "DPH", &Image21, "Image21"},
                        {&Label25, "Label25", "AGAIN", &Image22, "Image22"},
                        {&Label26, "Label26", "AOFFS", &Image23, "Image23"},
                        {&Label27, "Label27", "AOFFC", &Image24, "Image24"}};
    int y = 126;
    for (const Row& r : rows) {
        *r.label = make<TLabel>(Panel3, r.labelName, r.text, 18, y, 140, 24);
        (*r.label)->setFontColor(kOnDark);
        (*r.label)->setFont(QFont(QStringLiteral("monospace"), (*r.label)->font().pointSize()));
        *r.image = icon(Panel3, r.imageName, 160, y, arrow, 24);
        (*r.image)->hide();
        y += 30;
    }
    Image26 = icon(Panel3, "Image26", 200, 264, picture("success"), 96);
    Image26->hide();
    Memo3 = make<TMemo>(Panel3, "Memo3", 310, 126, 272, 206);
    // A shift's log: the memo keeps the latest lines, as many as the log keeps for the tooltips.
    Memo3->setMaximumBlockCount(static_cast<int>(kKeptLogLines));
    Button15 = make<TButton>(Panel3, "Button15", "Back to main page", 362, 346, 220, 32);
    Button15->setStyleSheet(QString());

    // Power-cycle prompt.
    Panel4 = make<TPanel>(Panel3, "Panel4", 140, 90, 320, 130);
    Rectangle18 = make<TRectangle>(Panel4, "Rectangle18", 0, 0, 320, 130);
    Rectangle18->setFillColor(0xFFFFE9A8);
    Label30 = make<TLabel>(Panel4, "Label30", "SPEGNERE E ACCENDERE L'ENCODER", 10, 22, 300, 40);
    Label30->setAlignment(Qt::AlignCenter);
    bold(Label30);
    Button16 = make<TButton>(Panel4, "Button16", "FATTO", 110, 80, 100, 32);
    Button16->setStyleSheet(QString());
    Panel4->hide();

    // Serial number prompt.
    Panel7 = make<TPanel>(Panel3, "Panel7", 230, 90, 240, 170);
    Rectangle20 = make<TRectangle>(Panel7, "Rectangle20", 0, 0, 240, 170);
    Rectangle20->setFillColor(0xFFF2F2F2);
    Label31 = make<TLabel>(Panel7, "Label31", "Serial_number", 10, 10, 220, 22);
    Label31->setAlignment(Qt::AlignCenter);
    Edit5 = make<TEdit>(Panel7, "Edit5", 20, 40, 200, 32);
    Edit5->setAlignment(Qt::AlignCenter);
    Edit5->setInputMethodHints(Qt::ImhDigitsOnly);
    Button17 = make<TButton>(Panel7, "Button17", "OK", 70, 84, 100, 32);
    Button17->setStyleSheet(QString());
    Label40 = make<TLabel>(Panel7, "Label40", 10, 122, 220, 44);
    Label40->setWordWrap(true);
    Label40->setAlignment(Qt::AlignCenter);
    Label40->setFontColor(0xFFB00020);
    Label40->hide();
    Panel7->hide();
    Panel3->hide();

    // Service button over the pages.
    Button11 = make<TButton>(this, "Button11", "Configurazione e taratura", 80, 543, 409, 33);
    Rectangle16 = backdrop(this, "Rectangle16", Button11);
    Rectangle16->raise();
    Button11->raise();

    // Resource holder: pictures and texts the logic copies, translated like any other text.
    CalloutPanel1 = make<TPanel>(this, "CalloutPanel1", 0, 0, 600, 200);
    CalloutPanel1->hide();
    Image2 = icon(CalloutPanel1, "Image2", 0, 0, tick);
    Image3 = icon(CalloutPanel1, "Image3", 40, 0, picture("cross"));
    Image4 = icon(CalloutPanel1, "Image4", 80, 0, picture("attention"));
    Image25 = icon(CalloutPanel1, "Image25", 120, 0, arrow, 24);
    Rectangle11 = make<TRectangle>(CalloutPanel1, "Rectangle11", 0, 40, 600, 70);
    Rectangle11->setPictureFill(picture("header_standard"));
    Rectangle12 = make<TRectangle>(CalloutPanel1, "Rectangle12", 0, 110, 600, 70);
    Rectangle12->setPictureFill(picture("header_oem"));
    const std::pair<TLabel**, std::pair<const char*, const char*>> holders[] = {
        {&Label18, {"Label18", "Form1_str"}},
        {&Label12, {"Label12", "1_No_error"}},
        {&Label13, {"Label13", "3_Warn_code"}},
        {&Label14, {"Label14", "2_Warning"}},
        {&Label21, {"Label21", "best performance TR40"}},
        {&Label22, {"Label22", "best performance MV40"}},
        {&Label32, {"Label32", "max possible speed LXM7"}},
        {&Label34, {"Label34", "Resolution:"}},
        {&Label35, {"Label35", "Interpolation:"}},
        {&Label36, {"Label36", "Index length:"}},
        {&Label37, {"Label37", "Reference length:"}},
        {&Label38, {"Label38", "Max rpm:"}},
        {&Label39, {"Label39", "Max m/s:"}}};
    int hy = 0;
    for (const auto& [member, nameText] : holders) {
        *member = make<TLabel>(CalloutPanel1, nameText.first, nameText.second, 200, hy, 300, 14);
        hy += 14;
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(200);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(100);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(10);
}
