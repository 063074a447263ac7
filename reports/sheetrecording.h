#pragma once
// What painting a sheet of a laid-out document draws, kept in place of the
// document: its fills, lines and shapes, and its text as shaped glyphs, each with
// the pen, brush, transform and clip it was drawn with. A long report keeps one of
// these per sheet instead of its documents laid out, which hold several times as
// much, and a sheet painted again draws it without walking a document.

#include <QBrush>
#include <QGlyphRun>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <functional>
#include <memory>

namespace qira::reports {

class SheetRecording {
public:
    // What the recordings of one report share: the pens and brushes they draw
    // with, and their text shaped once (a report repeats its numbers, codes and
    // headings on sheet after sheet).
    class Pool;

    // Records what paint draws, given a painter on a device of the layout's
    // resolution (96 per inch). A recording that could not keep something exactly
    // as drawn (text set wider or narrower than its own shaping, as justified text
    // is, or a picture) is not faithful(): the caller keeps the original to paint.
    static SheetRecording record(const std::function<void(QPainter &)> &paint, const std::shared_ptr<Pool> &pool);

    // Draws the recording with painter's transform as the recording device's
    // coordinates; the painter's state is left as it was.
    void replay(QPainter &painter) const;

    bool faithful() const { return m_faithful; }

    struct Look {
        QPen pen;
        QBrush brush;
        QPointF brushOrigin;
        qreal opacity = 1;
        QPainter::RenderHints hints;
        QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
        Qt::BGMode backgroundMode = Qt::TransparentMode;
        QBrush background;
        size_t key = 0; // a hash of the above, to find a look by
        bool operator==(const Look &o) const
        {
            return key == o.key && pen == o.pen && brush == o.brush && brushOrigin == o.brushOrigin && opacity == o.opacity &&
                   hints == o.hints && composition == o.composition && backgroundMode == o.backgroundMode &&
                   background == o.background;
        }
    };
    struct Clip {
        bool enabled = false;
        bool isRect = false;
        QRectF rect;       // in device coordinates, when isRect
        QPainterPath path; // in device coordinates, otherwise
    };

private:
    friend class SheetRecorderEngine;
    // One step of the recording, in order. A drawing step takes its geometry from
    // the coordinates, where each step's follow the step before's: Rects and Lines
    // four numbers each of value, a Polygon two for each of its value points, an
    // Ellipse four, Text two (its baseline's start; value is its shaping in the
    // pool). Path draws path value; Transform and Clip set the transform and clip
    // value for the steps after.
    enum class Kind : quint8 { Rects, Lines, Polygon, Path, Ellipse, Text, Transform, Clip };
    static constexpr quint8 kOneByOne = 1; // mode of rectangles or lines drawn one at a time
    struct Op {
        Kind kind = Kind::Rects;
        quint8 mode = 0;  // a polygon's draw mode, or kOneByOne
        quint16 look = 0; // in the pool
        quint32 value = 0;
    };

    std::shared_ptr<const Pool> m_pool;
    QList<Op> m_ops;
    QList<float> m_coordinates;      // NaN where a float cannot hold the value exactly:
    QList<double> m_wideCoordinates; // those values, in order
    QList<QTransform> m_transforms;
    QList<Clip> m_clips;
    QList<QPainterPath> m_paths;
    bool m_faithful = true;
};

class SheetRecording::Pool {
public:
    Pool();
    ~Pool();
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    // The index of look, added when new.
    quint32 look(const Look &look);
    // The index of the glyphs of text in font, shaped when new; false when they do
    // not end within a hair of width, where the layout set the text otherwise.
    bool shape(const QFont &font, const QString &text, double width, quint32 *index);
    // Drops what only recording needs (the texts' keys); what replay draws stays.
    void finishRecording();

    const Look &lookAt(quint32 i) const { return m_looks.at(i); }
    qsizetype lookCount() const { return m_looks.size(); }
    const QList<QGlyphRun> &glyphsAt(quint32 i) const { return m_glyphs.at(i); }

private:
    struct Keys;
    QList<Look> m_looks;
    QList<QList<QGlyphRun>> m_glyphs;
    QList<double> m_widths;
    std::unique_ptr<Keys> m_keys;
};

} // namespace qira::reports
