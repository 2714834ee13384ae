// Renders the window's pictures from their SVG sources at the size the window shows them, once,
// while building, and stores each as raw premultiplied ARGB32 pixels (name.argb: width and height
// as two 32-bit numbers, then the rows) for the program's resources. The program wraps the stored
// pixels without decoding anything: parsing SVG, loading a font for the header's lettering or
// even inflating PNGs cost more at start-up than the whole rest of a picture's life, and the
// program needs no SVG library at run time. Rendered on the build machine, so in its byte order.
// Usage: encoder-pictures SOURCE_DIR OUTPUT_DIR name:WIDTHxHEIGHT...
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR OUTPUT_DIR name:WIDTHxHEIGHT...\n", argv[0]);
        return 2;
    }
    // Rendering text needs the font database, which needs a GUI application; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    static const QRegularExpression spec(QStringLiteral("^(\\w+):(\\d+)x(\\d+)$"));
    for (int i = 3; i < argc; ++i) {
        const QRegularExpressionMatch m = spec.match(QString::fromLocal8Bit(argv[i]));
        if (!m.hasMatch()) {
            std::fprintf(stderr, "encoder-pictures: bad picture '%s' (name:WIDTHxHEIGHT)\n", argv[i]);
            return 2;
        }
        const QString name = m.captured(1);
        QSvgRenderer svg(source + QLatin1Char('/') + name + QStringLiteral(".svg"));
        if (!svg.isValid()) {
            std::fprintf(stderr, "encoder-pictures: cannot read %s.svg\n", qPrintable(name));
            return 1;
        }
        QImage image(m.captured(2).toInt(), m.captured(3).toInt(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            svg.render(&painter);
        }
        QFile file(output + QLatin1Char('/') + name + QStringLiteral(".argb"));
        const quint32 size[2] = {quint32(image.width()), quint32(image.height())};
        const qsizetype rowBytes = qsizetype(image.width()) * 4;
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                       && file.write(reinterpret_cast<const char*>(size), sizeof size) == sizeof size;
        for (int y = 0; written && y < image.height(); ++y)
            written = file.write(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes) == rowBytes;
        if (!written) {
            std::fprintf(stderr, "encoder-pictures: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
