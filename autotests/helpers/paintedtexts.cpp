/*
 * Renders a widget into a device without pixels, whose engine drops shapes and pixmaps and records
 * each text item. The painter gets the engine from the device and reports state changes to it; the
 * engine keeps the latest transform and uses it to place the texts that follow.
 */
#include "helpers/paintedtexts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>
#include <QWidget>

namespace {

class TextRecordingEngine : public QPaintEngine
{
public:
    // Claiming all features keeps QPainter from emulating some of them, which could turn texts
    // into other drawing calls.
    TextRecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    // QPainter would not start painting on false.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &changed) override
    {
        // The transform is valid only when its flag is set; otherwise the last one still holds.
        if (changed.state() & QPaintEngine::DirtyTransform)
            transform = changed.transform();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &p, const QTextItem &textItem) override
    {
        // The position is in the painter's coordinates: after translate(10, 20), a text at (5, 5)
        // is recorded at (15, 25).
        texts.append(PaintedText{textItem.text(), transform.map(p)});
    }
    Type type() const override { return QPaintEngine::User; }

    QList<PaintedText> texts;

private:
    QTransform transform;
};

class TextRecordingDevice : public QPaintDevice
{
public:
    explicit TextRecordingDevice(const QSize &deviceSize)
        : size(deviceSize)
    {
    }
    QPaintEngine *paintEngine() const override { return &engine; }
    QList<PaintedText> texts() const { return engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // The fixed 96 dpi makes text sizes independent of the screen: 12 pt is 16 pixels.
        switch (metric) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return 0x7fffffff;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size;
    // Mutable because paintEngine() is const but has to return a pointer through which painting
    // changes the engine.
    mutable TextRecordingEngine engine;
};

} // namespace

QList<PaintedText> paintedTexts(QWidget &widget)
{
    TextRecordingDevice device(widget.size());
    // DrawChildren alone paints child widgets too but leaves out the window background.
    widget.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.texts();
}
