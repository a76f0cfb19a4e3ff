// Draws the program's pictures (logo, window icon, plant mimic, contactor
// contacts) into src/resources/. Run it again after changing a picture.
//
// Build and run from the repository root (one line):
//   g++ -std=c++17 -fPIC scripts/draw_pictures.cpp -o /tmp/draw_pictures $(pkg-config --cflags --libs Qt5Gui) && QT_QPA_PLATFORM=offscreen /tmp/draw_pictures src/resources
//
// Geometry notes. The mimic is painted by the monitor at (35, 10) of its
// 500 x 270 design space; the contact pictures go on top of it at (200, 33)
// (open, 18 x 11) and (200, 38) (closed, 18 x 6), both ending at y = 44.
// So the DC bus runs at picture row 31 (design y 41) and the bus is broken
// between picture x 165 and 183. The lower left of the picture (below row 54,
// left of x 62) stays empty: the "СЕТЬ" caption and the mains box sit there.

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>

namespace {

const QColor ink(0x26, 0x32, 0x3e);       // equipment outlines
const QColor acColour(0xb5, 0x4a, 0x1f);  // mains side
const QColor dcColour(0x1d, 0x5f, 0xa6);  // DC bus
const QColor panelFill(0xee, 0xf3, 0xf8);
const QColor brandBlue(0x12, 0x4a, 0x86);
const QColor brandAccent(0xf2, 0xa9, 0x00);

const int busY = 31;

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPen linePen(const QColor &colour, qreal width = 2.0)
{
    return QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

void drawAcSource(QPainter &p)
{
    p.setPen(linePen(ink, 1.6));
    p.setBrush(panelFill);
    p.drawEllipse(QPointF(20, busY), 12, 12);
    QPainterPath sine;
    for (int i = 0; i <= 32; ++i) {
        const qreal x = 12 + i * 0.5;
        const qreal y = busY - 4.5 * std::sin(i * M_PI / 16);
        i == 0 ? sine.moveTo(x, y) : sine.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(linePen(acColour, 1.8));
    p.drawPath(sine);
}

void drawRectifier(QPainter &p)
{
    p.setPen(linePen(acColour, 2.5));
    p.drawLine(QPointF(32, busY), QPointF(56, busY));
    const QRectF box(56, 15, 32, 32);
    p.setPen(linePen(ink, 1.6));
    p.setBrush(panelFill);
    p.drawRect(box);
    p.drawLine(box.bottomLeft(), box.topRight());
    // "~" in the upper left half, "=" in the lower right half.
    QPainterPath wave;
    wave.moveTo(59, 24);
    wave.cubicTo(62, 19, 65, 29, 68, 24);
    p.setBrush(Qt::NoBrush);
    p.setPen(linePen(acColour, 1.4));
    p.drawPath(wave);
    p.setPen(linePen(dcColour, 1.4));
    p.drawLine(QPointF(75, 38), QPointF(85, 38));
    p.drawLine(QPointF(75, 42), QPointF(85, 42));
}

void drawDcBus(QPainter &p)
{
    p.setPen(linePen(dcColour, 2.5));
    p.drawLine(QPointF(88, busY), QPointF(165, busY));
    p.drawLine(QPointF(183, busY), QPointF(212, busY));
    p.drawLine(QPointF(212, busY), QPointF(212, 52));
    p.drawLine(QPointF(142, busY), QPointF(142, 56));
    p.setBrush(dcColour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(142, busY), 3, 3); // the battery's tap
}

void drawBattery(QPainter &p)
{
    p.setPen(linePen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    for (int cell = 0; cell < 3; ++cell) {
        const qreal y = 58 + cell * 12;
        p.setPen(linePen(ink, 1.6));
        p.drawLine(QPointF(128, y), QPointF(156, y));       // positive plate
        p.setPen(linePen(ink, 4.0));
        p.drawLine(QPointF(135, y + 5), QPointF(149, y + 5)); // negative plate
    }
    p.setPen(linePen(dcColour, 2.5));
    p.drawLine(QPointF(142, 87), QPointF(142, 98));
    p.setPen(linePen(ink, 1.6));
    p.drawLine(QPointF(133, 98), QPointF(151, 98));
    p.drawLine(QPointF(136, 101), QPointF(148, 101));
    p.drawLine(QPointF(139, 104), QPointF(145, 104));
    p.setFont(QFont("DejaVu Sans", 7, QFont::Bold));
    p.drawText(QPointF(159, 60), "+");
}

void drawLoad(QPainter &p)
{
    p.setPen(linePen(ink, 1.6));
    p.setBrush(panelFill);
    p.drawRect(QRectF(204, 52, 16, 34));
    // The arrow through the box marks a consumer of variable power.
    p.drawLine(QPointF(199, 82), QPointF(225, 56));
    p.drawLine(QPointF(225, 56), QPointF(220, 57));
    p.drawLine(QPointF(225, 56), QPointF(224, 61));
    p.setPen(linePen(dcColour, 2.5));
    p.drawLine(QPointF(212, 86), QPointF(212, 98));
    p.setPen(linePen(ink, 1.6));
    p.drawLine(QPointF(203, 98), QPointF(221, 98));
    p.drawLine(QPointF(206, 101), QPointF(218, 101));
    p.drawLine(QPointF(209, 104), QPointF(215, 104));
}

void drawContactTerminals(QPainter &p, qreal y)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(2.5, y), 2.2, 2.2);
    p.drawEllipse(QPointF(15.5, y), 2.2, 2.2);
}

QImage drawClosedContact()
{
    QImage image = blank(18, 6);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(linePen(dcColour, 2.5));
    p.drawLine(QPointF(0, 3), QPointF(18, 3));
    drawContactTerminals(p, 3);
    return image;
}

QImage drawOpenContact()
{
    QImage image = blank(18, 11);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(linePen(dcColour, 2.5));
    p.drawLine(QPointF(0, 8), QPointF(2.5, 8));
    p.drawLine(QPointF(15.5, 8), QPointF(18, 8));
    p.setPen(linePen(acColour, 2.0));
    p.drawLine(QPointF(2.5, 8), QPointF(15, 1.5)); // lifted blade
    drawContactTerminals(p, 8);
    return image;
}

QImage drawMimic()
{
    QImage image = blank(226, 108);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawRectifier(p);
    drawAcSource(p);
    drawDcBus(p);
    drawBattery(p);
    drawLoad(p);
    return image;
}

void drawEmblem(QPainter &p, const QRectF &r)
{
    // A battery outline with a lightning bolt: the plant in one sign.
    p.setPen(Qt::NoPen);
    p.setBrush(brandBlue);
    p.drawRoundedRect(r, 14, 14);
    const QRectF body = r.adjusted(22, 34, -22, -18);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 6, 6);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(body.center().x() - 10, body.top() - 9, 20, 6));
    QPolygonF bolt;
    const qreal cx = body.center().x(), top = body.top() + 10, h = body.height() - 20;
    bolt << QPointF(cx + 6, top) << QPointF(cx - 12, top + h * 0.55) << QPointF(cx, top + h * 0.55)
         << QPointF(cx - 6, top + h) << QPointF(cx + 12, top + h * 0.42) << QPointF(cx, top + h * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(brandAccent);
    p.drawPolygon(bolt);
}

QImage drawLogo()
{
    QImage image(566, 192, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawEmblem(p, QRectF(22, 50, 112, 122));
    const QString name = QString::fromUtf8("Зарион-Монитор II");
    QFont title("DejaVu Sans", 30, QFont::Bold);
    title.setPixelSize(40);
    while (QFontMetrics(title).horizontalAdvance(name) > 392)
        title.setPixelSize(title.pixelSize() - 1);
    p.setFont(title);
    p.setPen(brandBlue);
    p.drawText(QPointF(152, 110), name);
    p.fillRect(QRectF(153, 124, 392, 3), brandAccent);
    QFont maker("DejaVu Sans", 20);
    maker.setPixelSize(26);
    maker.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(maker);
    p.setPen(ink);
    p.drawText(QPointF(153, 164), QString::fromUtf8("Ольмарит"));
    return image;
}

QImage drawIcon()
{
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(32.0 / 112, 32.0 / 122);
    drawEmblem(p, QRectF(0, 0, 112, 122));
    return image;
}

bool save(const QImage &image, const QString &path, const char *format)
{
    QImageWriter writer(path, format);
    if (writer.write(image))
        return true;
    QTextStream(stderr) << path << ": " << writer.errorString() << "\n";
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("src/resources"));
    bool ok = save(drawLogo(), out.filePath("logo_OLM_ZARION-2.png"), "png");
    ok = save(drawMimic(), out.filePath(QString::fromUtf8("Мнемосхема ВИРМА-В.png")), "png") && ok;
    ok = save(drawClosedContact(), out.filePath(QString::fromUtf8("Ключ замкнутый.png")), "png") && ok;
    ok = save(drawOpenContact(), out.filePath(QString::fromUtf8("Ключ разомкнутый.png")), "png") && ok;
    ok = save(drawIcon(), out.filePath("icon.ico"), "ico") && ok;
    return ok ? 0 : 1;
}
