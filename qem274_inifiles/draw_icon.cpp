// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

// Draws the application icon at every size the executable carries. Run by the build.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <cstdio>

namespace {

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 256.0, size / 256.0);

    // A sheet of paper: the state file.
    QLinearGradient paper(0, 16, 0, 240);
    paper.setColorAt(0, QColor(0xfd, 0xfd, 0xfb));
    paper.setColorAt(1, QColor(0xe4, 0xe8, 0xee));
    QPainterPath sheet;
    sheet.moveTo(40, 16);
    sheet.lineTo(168, 16);
    sheet.lineTo(216, 64);
    sheet.lineTo(216, 240);
    sheet.lineTo(40, 240);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(0x4a, 0x55, 0x68), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(paper);
    painter.drawPath(sheet);
    painter.setBrush(QColor(0xc8, 0xcf, 0xda));
    painter.drawPolygon(QPolygonF({ QPointF(168, 16), QPointF(168, 64), QPointF(216, 64) }));

    // A section header and its entries.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2b, 0x6c, 0xb0));
    painter.drawRoundedRect(QRectF(64, 56, 80, 20), 6, 6);
    painter.setBrush(QColor(0x8a, 0x96, 0xa8));
    for (int row = 0; row < 2; ++row)
        painter.drawRoundedRect(QRectF(64, 92 + row * 28, 120, 14), 6, 6);

    // The sum and the product.
    painter.setPen(QPen(QColor(0xd9, 0x48, 0x1f), 18, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(84, 176), QPointF(124, 176));
    painter.drawLine(QPointF(104, 156), QPointF(104, 196));
    painter.drawLine(QPointF(152, 160), QPointF(184, 192));
    painter.drawLine(QPointF(184, 160), QPointF(152, 192));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Writes each image twice: as a PNG for the desktop's icon theme, and as its raw pixels in the
// toolkit's premultiplied ARGB32 layout, which the executable carries uncompressed and shows
// without decoding anything.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const QString directory = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(directory);
    for (const int size : { 16, 32, 48, 64, 128, 256 }) {
        const QImage image = drawIcon(size);
        const QString png = QStringLiteral("%1/%2.png").arg(directory).arg(size);
        if (!image.save(png, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
            return 1;
        }
        const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QString raw = QStringLiteral("%1/%2.argb32").arg(directory).arg(size);
        QSaveFile file(raw);
        const auto bytes = static_cast<qint64>(pixels.sizeInBytes());
        if (pixels.bytesPerLine() != qsizetype { size } * 4 || !file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(pixels.constBits()), bytes) != bytes
            || !file.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(raw));
            return 1;
        }
    }
    return 0;
}
