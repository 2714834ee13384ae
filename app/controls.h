// The window's control kinds: thin Qt widgets that offer the view operations the handlers use
// (show/hide, enable, text, copy picture, list items and index, memo lines, fills, alignment).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>

// Filled rectangle: a solid colour or a picture fill; can be aligned to fill its parent.
class TRectangle : public QWidget {
public:
    enum class Align { None, Client, Contents };
    explicit TRectangle(QWidget* parent);
    void setFillColor(std::uint32_t argb);
    void setNoFill();
    void setPictureFill(const QPixmap& picture);
    const QPixmap& pictureFill() const { return picture_; }
    std::uint32_t fillColor() const { return color_; }
    bool hasFill() const { return filled_; }
    void setAlignment(Align a);
    Align alignment() const { return align_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    std::uint32_t color_ = 0;
    bool filled_ = false;
    QPixmap picture_;
    Align align_ = Align::None;
};

class TLabel : public QLabel {
public:
    explicit TLabel(QWidget* parent);
    void setFontColor(std::uint32_t argb);
    std::uint32_t fontColor() const { return fontColor_; }

private:
    std::uint32_t fontColor_ = 0xFF000000;
};

// Flat face over its backdrop rectangle. The face is the backdrop seen through a light glaze;
// a disabled button keeps a text colour that reads on that face (contrast of at least 4.5:1),
// dimmed toward the face only as far as that allows. Both colours live in the palette.
class TButton : public QPushButton {
public:
    explicit TButton(QWidget* parent);
    void setFontColor(std::uint32_t argb);
    std::uint32_t fontColor() const { return fontColor_; }
    // The colour of the backdrop under the button (white when it has none).
    void setBackdropColor(std::uint32_t argb);

private:
    QColor face() const;
    void applyColours();
    std::uint32_t fontColor_ = 0xFF000000;
    std::uint32_t backdrop_ = 0xFFFFFFFF;
};

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// The text colour for a disabled control: `text` dimmed toward the first of `backgrounds`, or,
// where `text` itself reads badly there, black or white dimmed likewise, keeping a contrast of
// at least `minimum` on every one of them.
QColor legibleDisabledText(const QColor& text, std::initializer_list<QColor> backgrounds,
                           double minimum = 4.5);

// Edit field with the Exit and KeyDown events: Exit runs on every focus loss except one caused
// by a dialog or by the window losing activation. KeyDown sees the key and the character it
// types (null for keys that type none) before the field does; the handler may replace the
// character, or set it to null to drop it.
class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent);
    std::function<void()> onExit;
    std::function<void(int key, QChar& keyChar)> onKeyDown;

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// List: clearing runs no handler and leaves no selection; setting an index different from the
// current one runs the change handler (through currentIndexChanged), the same one runs nothing.
// The mouse wheel changes the entry only while the list has the keyboard focus: a wheel turned
// to scroll past a list must not pick an entry (and so program the encoder).
class TComboBox : public QComboBox {
public:
    explicit TComboBox(QWidget* parent);
    // The drop-down is at least as wide as the longest entry.
    void showPopup() override;
    // The font the closed list draws `text` in, to fit it into `room` pixels where it can.
    QFont fittedFont(const QString& text, int room) const;
    void clearItems();
    void addItemText(const QString& text);
    int itemCount() const { return count(); }
    void setItemIndex(int index) { setCurrentIndex(index); }
    int itemIndex() const { return currentIndex(); }
    QStringList items() const;

protected:
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// Clickable picture; a disabled image ignores clicks. copyPicture shows another image's picture.
class TImage : public QLabel {
public:
    explicit TImage(QWidget* parent);
    void setPicture(const QPixmap& picture);
    void copyPicture(const TImage* source);
    const QPixmap& picture() const { return picture_; }
    qint64 pictureKey() const { return picture_.cacheKey(); }
    std::function<void()> onClick;

    // Runs after every copyPicture; the window uses it to give status icons their tooltips.
    static inline std::function<void(TImage& icon, const TImage* source)> pictureCopied;
    // The tooltip, computed when it is shown (so it follows the language and the operation's
    // later lines); empty for none.
    std::function<QString()> tooltipSource;
    QString tooltipText() const { return tooltipSource ? tooltipSource() : QString(); }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    QPixmap picture_;
};

class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent);
    void clearLines() { clear(); }
    void addLine(const QString& line) { appendPlainText(line); }
    void scrollToEnd();
    QStringList lines() const;
};

class TPanel : public QWidget {
public:
    explicit TPanel(QWidget* parent);
};

class TProgressBar : public QProgressBar {
public:
    explicit TProgressBar(QWidget* parent);
    void setProgress(double value);
    double progress() const { return value_; }
    void setMax(double max);

private:
    double value_ = 0.0;
    double max_ = 100.0;
};

class TCheckBox : public QCheckBox {
public:
    explicit TCheckBox(QWidget* parent);
};
