#include "app/controls.h"

#include <QAbstractItemView>
#include <QColor>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

QColor argbColor(std::uint32_t argb)
{
    return QColor::fromRgba(static_cast<QRgb>(argb));
}

QString buttonStyle(const QColor& face)
{
    return QStringLiteral(
               "QPushButton { background: %1; border: 1px solid rgba(0,0,0,90);"
               " border-radius: 4px; padding: 2px 6px; }"
               "QPushButton:hover { background: rgba(255,255,255,90); }"
               "QPushButton:pressed { background: rgba(0,0,0,40); }"
               "QPushButton:disabled { border-style: dashed; }")
        .arg(face.name());
}


}  // namespace

// ---- TRectangle ----

TRectangle::TRectangle(QWidget* parent) : QWidget(parent)
{
    // A backdrop never takes clicks meant for the control it sits under.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TRectangle::setFillColor(std::uint32_t argb)
{
    color_ = argb;
    filled_ = true;
    picture_ = QPixmap();
    update();
}

void TRectangle::setNoFill()
{
    filled_ = false;
    picture_ = QPixmap();
    update();
}

void TRectangle::setPictureFill(const QPixmap& picture)
{
    picture_ = picture;
    filled_ = !picture.isNull();
    update();
}

void TRectangle::setAlignment(Align a)
{
    if (align_ == Align::None && a != Align::None && parentWidget())
        parentWidget()->installEventFilter(this);
    align_ = a;
    if (a != Align::None)
        lower();  // an aligned rectangle is the background of its parent
    follow();
}

void TRectangle::follow()
{
    QWidget* p = parentWidget();
    if (!p || align_ == Align::None)
        return;
    setGeometry(align_ == Align::Client ? p->rect() : p->contentsRect());
}

bool TRectangle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        follow();
    return QWidget::eventFilter(watched, event);
}

void TRectangle::paintEvent(QPaintEvent*)
{
    if (!filled_)
        return;
    QPainter painter(this);
    if (!picture_.isNull()) {
        // A band wider than its picture (the header over the widened window) shows the picture
        // at its own width and continues its last column, so nothing is stretched.
        const QSize own = picture_.deviceIndependentSize().toSize();
        if (width() > own.width() && height() == own.height()) {
            painter.drawPixmap(QRect(QPoint(0, 0), own), picture_);
            const qreal dpr = picture_.devicePixelRatio();
            painter.drawPixmap(QRect(own.width(), 0, width() - own.width(), height()), picture_,
                               QRect(int(picture_.width() - dpr), 0, int(dpr), picture_.height()));
        } else {
            painter.drawPixmap(rect(), picture_);
        }
    }
    else
        painter.fillRect(rect(), argbColor(color_));
}

// ---- TLabel, TButton ----

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setFontColor(fontColor_);
}

void TLabel::setFontColor(std::uint32_t argb)
{
    fontColor_ = argb;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, argbColor(argb));
    setPalette(p);
}

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(buttonStyle(face()));
    applyColours();
}

void TButton::setFontColor(std::uint32_t argb)
{
    fontColor_ = argb;
    applyColours();
}

void TButton::setBackdropColor(std::uint32_t argb)
{
    backdrop_ = argb;
    applyColours();
}

QColor TButton::face() const
{
    // The glaze: white at 40/255 over the backdrop.
    const QColor under = argbColor(backdrop_);
    constexpr double glaze = 40.0 / 255.0;
    auto over = [](int c) { return int(c + (255 - c) * glaze + 0.5); };
    return QColor(over(under.red()), over(under.green()), over(under.blue()));
}

void TButton::applyColours()
{
    const QColor under = argbColor(backdrop_);
    const QColor face = this->face();
    const QColor text = argbColor(fontColor_);
    QPalette p = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Button, face);
    p.setColor(QPalette::Active, QPalette::ButtonText, text);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, text);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, legibleDisabledText(text, {face, under}));
    // A style sheet resolves palette(button) once, when it is set, so the face goes in as a
    // colour each time it changes (before the palette, which setting a sheet re-polishes).
    // A button whose sheet was cleared keeps the platform look. Parsing a sheet and polishing
    // the button again is among the dearest steps of building the window: only a new face does.
    if (!styleSheet().isEmpty() && buttonStyle(face) != styleSheet())
        setStyleSheet(buttonStyle(face));
    setPalette(p);
}

namespace {
double luminance(const QColor& c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QColor mix(const QColor& from, const QColor& to, double t)
{
    auto m = [t](int a, int b) { return int(a + (b - a) * t + 0.5); };
    return QColor(m(from.red(), to.red()), m(from.green(), to.green()), m(from.blue(), to.blue()));
}
}  // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legibleDisabledText(const QColor& text, std::initializer_list<QColor> backgrounds,
                           double minimum)
{
    auto reads = [&](const QColor& c) {
        return std::all_of(backgrounds.begin(), backgrounds.end(),
                           [&](const QColor& b) { return contrastRatio(c, b) >= minimum; });
    };
    const QColor toward = *backgrounds.begin();
    QColor base = text;
    if (!reads(base)) {
        auto worst = [&](const QColor& c) {
            double least = 21.0;
            for (const QColor& b : backgrounds)
                least = std::min(least, contrastRatio(c, b));
            return least;
        };
        base = worst(Qt::black) >= worst(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
    }
    // Dim toward the background by up to a half, as far as the contrast allows.
    for (double t = 0.5; t > 0.0; t -= 0.05) {
        const QColor dimmed = mix(base, toward, t);
        if (reads(dimmed))
            return dimmed;
    }
    return base;
}

// ---- TEdit ----

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // A dialog (such as the exception box) or the window losing activation is no exit: the
    // handler that raised the box must not run again because of it.
    const Qt::FocusReason r = e->reason();
    if (r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason)
        return;
    if (onExit)
        onExit();
}

void TEdit::keyPressEvent(QKeyEvent* e)
{
    if (!onKeyDown)
        return QLineEdit::keyPressEvent(e);
    // Only a printable character is offered for replacement; control characters (Backspace,
    // Enter, Tab, the shortcuts) reach the field as they are.
    const QString text = e->text();
    const bool typesCharacter = text.size() == 1 && text[0].isPrint();
    QChar keyChar = typesCharacter ? text[0] : QChar();
    onKeyDown(e->key(), keyChar);
    if (!typesCharacter || keyChar == text[0])
        return QLineEdit::keyPressEvent(e);
    if (keyChar.isNull()) {
        e->accept();  // dropped
        return;
    }
    QKeyEvent replaced(e->type(), e->key(), e->modifiers(), QString(keyChar), e->isAutoRepeat(),
                       ushort(e->count()));
    QLineEdit::keyPressEvent(&replaced);
}

// ---- TComboBox ----

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TComboBox::wheelEvent(QWheelEvent* e)
{
    if (!hasFocus()) {
        e->ignore();  // the parent scrolls, if it can
        return;
    }
    QComboBox::wheelEvent(e);
}

QFont TComboBox::fittedFont(const QString& text, int room) const
{
    // An entry longer than the closed list is drawn smaller, down to three quarters of the
    // list's size, before anything is cut: "RTC40/VXP40 PROG TOOL" must be readable whole.
    QFont f = font();
    const qreal designed = f.pointSizeF();
    if (designed <= 0)
        return f;
    while (QFontMetrics(f).horizontalAdvance(text) > room && f.pointSizeF() > designed * 0.75)
        f.setPointSizeF(std::max(designed * 0.75, f.pointSizeF() - 0.25));
    return f;
}

void TComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setFont(fittedFont(option.currentText, field.width() - 2));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TComboBox::showPopup()
{
    // Entries change with the language, so the width is taken when the list opens.
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
    const int margins = 2 * view()->frameWidth() + 24 +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view());
    view()->setMinimumWidth(std::max(width(), widest + margins));
    QComboBox::showPopup();
}

void TComboBox::clearItems()
{
    const QSignalBlocker quiet(this);
    clear();
}

void TComboBox::addItemText(const QString& text)
{
    // Qt selects the first entry added to an empty list; a list keeps "no selection" until an
    // index is set, so that selecting the top entry of a rebuilt list runs the change handler.
    const int before = currentIndex();
    const QSignalBlocker quiet(this);
    addItem(text);
    if (before == -1 && currentIndex() != -1)
        setCurrentIndex(-1);
}

QStringList TComboBox::items() const
{
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

// ---- TImage ----

TImage::TImage(QWidget* parent) : QLabel(parent)
{
    setScaledContents(true);
}

void TImage::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    setPixmap(picture);
}

void TImage::copyPicture(const TImage* source)
{
    setPicture(source ? source->picture() : QPixmap());
    if (pictureCopied)
        pictureCopied(*this, source);
}

bool TImage::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const QString text = tooltipText();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text, this);
        return true;
    }
    return QLabel::event(e);
}

void TImage::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    if (isEnabled() && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) &&
        onClick)
        onClick();
}

// ---- TMemo ----

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
}

void TMemo::scrollToEnd()
{
    moveCursor(QTextCursor::End);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList TMemo::lines() const
{
    const QString all = toPlainText();
    if (all.isEmpty() && document()->blockCount() <= 1)
        return {};
    return all.split(QLatin1Char('\n'));
}

// ---- TPanel, TProgressBar, TCheckBox ----

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setMax(max_);
}

// The bar counts in hundredths so that fractional progress shows; a value beyond the maximum
// shows full, never more (and is kept, so further increments add to it).
void TProgressBar::setProgress(double value)
{
    value_ = value;
    setValue(std::clamp(static_cast<int>(value * 100.0 + 0.5), minimum(), maximum()));
}

void TProgressBar::setMax(double max)
{
    max_ = max;
    setRange(0, static_cast<int>(max * 100.0 + 0.5));
    setValue(static_cast<int>(value_ * 100.0 + 0.5));
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {}
