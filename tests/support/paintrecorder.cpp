// SPDX-License-Identifier: GPL-3.0-or-later
#include "paintrecorder.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

#include <climits>

namespace ZelvoraTest {

// Records painting as data in place of pixels. QPainter hands each primitive to the Engine, which
// maps it by the painter's current transform and notes it on the device's last page. The Engine
// keeps a plain pointer to the PaintRecorder that owns it and writes into its m_pages, so a page
// has to exist before anything is drawn; the constructor adds the first and newPage the later
// ones. Texts are kept one by one and are read back with textsOf and boxOf.
class PaintRecorder::Engine : public QPaintEngine {
public:
    // AllFeatures tells QPainter that nothing needs emulating, so primitives arrive untransformed
    // and are mapped here.
    explicit Engine(PaintRecorder* device) : QPaintEngine(AllFeatures), m_device(device) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Nothing to store: the transform is read from the painter at each call, and the font comes
    // with the text item.
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return User; }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { reach(r); }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // p lies on the baseline, so the box starts one ascent above it. With y 100, ascent 12 and
        // descent 3 it runs from 88 to 103.
        const QRectF box(p.x(), p.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        // Under a rotation this is the upright rectangle around the turned text, so it can be
        // larger than the text itself.
        const QRectF mapped = painter()->transform().mapRect(box);
        page().texts.append({item.text(), mapped, item.font(), painter()->transform().map(p)});
        reachMapped(mapped);
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            reach(rects[i]);
    }
    void drawLines(const QLineF* lines, int count) override
    {
        // A line drawn leftwards or upwards gives a negative size: from x 50 to x 20 the width is
        // -30, which normalized() turns into x 20, width 30.
        for (int i = 0; i < count; ++i)
            reach(QRectF(lines[i].p1(), lines[i].p2()).normalized());
    }
    void drawEllipse(const QRectF& r) override { reach(r); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        for (int i = 0; i < count; ++i)
            reach(QRectF(points[i], QSizeF(0, 0)));
    }
    void drawPath(const QPainterPath& path) override { reach(path.boundingRect()); }

private:
    Page& page() { return m_device->m_pages.last(); }
    void reach(const QRectF& r) { reachMapped(painter()->transform().mapRect(r)); }
    void reachMapped(const QRectF& r)
    {
        QRectF& all = page().reach;
        all = all.isNull() ? r : all.united(r);
    }
    PaintRecorder* m_device;
};

PaintRecorder::PaintRecorder(const QSize& size, int dpi)
    : m_size(size), m_dpi(dpi), m_engine(std::make_unique<Engine>(this))
{
    newPage();
}

// Defined here because unique_ptr needs the complete Engine type to delete it.
PaintRecorder::~PaintRecorder() = default;

bool PaintRecorder::newPage()
{
    m_pages.append(Page{});
    return true;
}

QPaintEngine* PaintRecorder::paintEngine() const { return m_engine.get(); }

QStringList PaintRecorder::textsOf(const Page& page)
{
    QStringList texts;
    for (const Text& text : page.texts)
        texts.append(text.text);
    return texts;
}

QRectF PaintRecorder::boxOf(const Page& page, const QString& text)
{
    // Compares whole recorded items, so a string that QPainter drew as several lines is not found
    // by its full text.
    for (const Text& drawn : page.texts)
        if (drawn.text == text)
            return drawn.box;
    return {};
}

int PaintRecorder::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        // 254 / 10 stands for 25.4 mm to the inch in whole numbers, and the division rounds down:
        // 600 dots at 300 dpi give 152400 / 3000 = 50.
        return m_size.width() * 254 / (m_dpi * 10);
    case PdmHeightMM:
        return m_size.height() * 254 / (m_dpi * 10);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_dpi;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // The ratio of 1 in the fixed-point form QPaintDevice expects, which it divides by the
        // same factor.
        return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
}

} // namespace ZelvoraTest
