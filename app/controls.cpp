#include "app/controls.h"

#include <algorithm>

#include <QColor>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {

QColor argbColor(std::uint32_t argb)
{
    return QColor::fromRgba(static_cast<QRgb>(argb));
}

QString cssColor(std::uint32_t argb)
{
    return argbColor(argb).name(QColor::HexArgb);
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
    setFontColor(fontColor_);
}

void TButton::setFontColor(std::uint32_t argb)
{
    fontColor_ = argb;
    // Flat face over its backdrop rectangle: the backdrop gives the button its colour.
    setStyleSheet(QStringLiteral(
                      "QPushButton { color: %1; background: rgba(255,255,255,40);"
                      " border: 1px solid rgba(0,0,0,90); border-radius: 4px; padding: 2px 6px; }"
                      "QPushButton:hover { background: rgba(255,255,255,90); }"
                      "QPushButton:pressed { background: rgba(0,0,0,40); }"
                      "QPushButton:disabled { color: rgba(128,128,128,200); }")
                      .arg(cssColor(argb)));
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
