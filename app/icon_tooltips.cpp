#include "app/icon_tooltips.h"

#include "app/Unit1.h"
#include "app/lang.h"
#include "app/log_translation.h"
#include "app/operation_log.h"

#include <QTime>

void installIconTooltips(TForm1& form)
{
    TImage::pictureCopied = [&form](TImage& icon, const TImage* source) {
        const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        if (source == form.successPicture()) {
            icon.tooltipSource = [&form, time] {
                return succeededAtText(time, form.Lang1->language());
            };
        } else if (source == form.failurePicture() || source == form.attentionPicture()) {
            icon.tooltipSource = [&form, time, span = currentOperation()] {
                const QString code = form.Lang1->language();
                const QStringList lines = operationLines(*span);
                if (lines.isEmpty())
                    return failedWithoutLinesText(time, code);
                QStringList text{failedAtText(time, code)};
                for (const QString& line : lines)
                    text << translateLogLine(line, code);
                return text.join(QLatin1Char('\n'));
            };
        } else {
            icon.tooltipSource = nullptr;
        }
    };
}

void removeIconTooltips()
{
    TImage::pictureCopied = nullptr;
}
