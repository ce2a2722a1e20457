// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

namespace ZelvoraTest {

// A paint device that keeps what is drawn on it, page by page: each text with
// the box it covers (device coordinates), its font and baseline, and the box that all
// drawing together reached. Enough to read a printed page or a chart back
// without pixels.
class PaintRecorder : public QPaintDevice {
public:
    struct Text {
        QString text;
        QRectF box; // from the ascent to the descent, as wide as the text
        QFont font;
        QPointF baseline; // where the text's baseline starts
    };
    struct Page {
        QList<Text> texts;
        QRectF reach; // empty until something is drawn
    };

    PaintRecorder(const QSize& size, int dpi);
    ~PaintRecorder() override;

    // Starts the next page; always succeeds.
    bool newPage();
    const QList<Page>& pages() const { return m_pages; }

    QPaintEngine* paintEngine() const override;

    // The texts of a page as plain strings, in drawing order.
    static QStringList textsOf(const Page& page);
    // The first text of the page equal to text; a null box when none is.
    static QRectF boxOf(const Page& page, const QString& text);

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    friend class Engine;
    QSize m_size;
    int m_dpi;
    QList<Page> m_pages;
    std::unique_ptr<Engine> m_engine;
};

} // namespace ZelvoraTest
