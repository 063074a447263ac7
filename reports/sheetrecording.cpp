/*
 * Turns the drawing calls of a painter into a compact list of steps and plays that list back on
 * another painter. While recording, a paint engine takes each primitive, first brings pen, clip
 * and transform up to date if they changed, then appends a step, with its numbers going to flat
 * coordinate lists. Pens, brushes and shaped text go to a pool shared by several recordings, and
 * steps refer to them by index. Replay walks the steps in order with one cursor per coordinate
 * list, so it must read exactly as many numbers per step as recording wrote.
 */
#include "reports/sheetrecording.h"
#include "reports/reportdocument.h"

#include <QHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextLayout>
#include <QVarLengthArray>
#include <cmath>
#include <limits>

namespace qira::reports {

namespace {

// A piece of text in a font: the key its shaping is kept under.
struct ShapeKey {
    QFont font;
    QString text;
    bool operator==(const ShapeKey &o) const { return text == o.text && font == o.font; }
};
// Hashes the same two members that operator== compares, so equal keys land in the same bucket.
size_t qHash(const ShapeKey &k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font); }

// How far a recorded text may end from where the layout set it, in layout pixels:
// both are sums of the same advances, so only their rounding may part them.
constexpr double kTextSlack = 0.001;

// A brush that paints one colour or nothing, whatever its origin.
bool plain(const QBrush &brush) { return brush.style() == Qt::NoBrush || brush.style() == Qt::SolidPattern; }

} // namespace

// The lookup side of the pool, needed only to find an existing entry; replay goes by index and
// never touches it.
struct SheetRecording::Pool::Keys {
    // The value indexes both m_glyphs and m_widths, which grow together.
    QHash<ShapeKey, quint32> texts;
    // Indices into m_looks, the latest used first, at most four.
    QList<quint32> recentLooks; // a sheet alternates between a few
    // A multi-hash, because two different looks can share a key; a hit still has to be compared in
    // full.
    QMultiHash<size_t, quint32> looks; // by their keys
};

SheetRecording::Pool::Pool() : m_keys(std::make_unique<Keys>()) {}
// Defined here, where Keys is complete, as the unique_ptr needs to delete it.
SheetRecording::Pool::~Pool() = default;

// Indices handed out before stay valid. A later look() or shape() starts with empty keys, so it
// adds its entry anew even if an equal one is already stored.
void SheetRecording::Pool::finishRecording() { m_keys.reset(); }

quint32 SheetRecording::Pool::look(const Look &look)
{
    if (!m_keys)
        m_keys = std::make_unique<Keys>();
    QList<quint32> &recent = m_keys->recentLooks;
    // The short list spares the hash lookup when a sheet switches back and forth between a few
    // looks.
    for (qsizetype i = 0; i < recent.size(); ++i)
        if (m_looks.at(recent.at(i)) == look) {
            // Read before the move, which shifts the entries and would leave position i holding
            // another index.
            const quint32 found = recent.at(i);
            recent.move(i, 0);
            return found;
        }
    // One past the last look stands for "not found", and is also the index the look gets if it has
    // to be appended.
    quint32 found = quint32(m_looks.size());
    for (auto it = m_keys->looks.constFind(look.key); it != m_keys->looks.cend() && it.key() == look.key; ++it)
        if (m_looks.at(it.value()) == look) {
            found = it.value();
            break;
        }
    if (found == quint32(m_looks.size())) {
        m_looks << look;
        m_keys->looks.insert(look.key, found);
    }
    recent.prepend(found);
    // With indices 7, 3, 5, 1 in the list, a new 9 gives 9, 7, 3, 5 and drops 1; that look is
    // still found through the hash.
    if (recent.size() > 4)
        recent.removeLast();
    return found;
}

// The width is not part of the key: a text is shaped once per font and each call compares its own
// width with that one result. With a natural width of 50, a drawn width of 50.0005 passes and 52
// fails. The index is set in both cases.
bool SheetRecording::Pool::shape(const QFont &font, const QString &text, double width, quint32 *index)
{
    if (!m_keys)
        m_keys = std::make_unique<Keys>();
    const ShapeKey key{font, text};
    auto it = m_keys->texts.constFind(key);
    if (it == m_keys->texts.cend()) {
        QList<QGlyphRun> runs;
        // Stays negative when no line could be made, so no drawn width of zero or more can match
        // it.
        double natural = -1;
        // Shaped as the document's layout shapes a line: the same font on the same
        // resolution, no wrapping.
        QTextLayout layout(text, font, ReportDocument::layoutDevice());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(1e6);
        layout.endLayout();
        if (line.isValid()) {
            natural = line.horizontalAdvance();
            // The start of the baseline. Subtracting it makes glyph positions relative to that
            // point, so one shaping serves every place the text is drawn at.
            const QPointF origin(line.x(), line.y() + line.ascent());
            for (QGlyphRun run : layout.glyphRuns()) {
                // Lines under, over or through text are drawn as the painter drew them.
                run.setUnderline(false);
                run.setOverline(false);
                run.setStrikeOut(false);
                QList<QPointF> positions = run.positions();
                for (QPointF &p : positions)
                    p -= origin;
                run.setPositions(positions);
                runs << run;
            }
        }
        // Takes the size before the appends below, which is the index the new runs and width will
        // have.
        it = m_keys->texts.insert(key, quint32(m_glyphs.size()));
        m_glyphs << runs;
        m_widths << natural;
    }
    *index = *it;
    return std::abs(m_widths.at(*it) - width) <= kTextSlack;
}

// The paint engine that records: it keeps each primitive with the state it was
// drawn in, read from the painter only when the state changed.
class SheetRecorderEngine : public QPaintEngine {
public:
    // AllFeatures makes QPainter leave transforms, clips and the like to the engine, so primitives
    // arrive in logical coordinates and the transform is kept as a step of its own.
    SheetRecorderEngine(SheetRecording &out, SheetRecording::Pool &pool)
        : QPaintEngine(AllFeatures), m_out(out), m_pool(pool)
    {
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    // Only marks what changed; the values are read in sync() when something is drawn, so changes
    // between two primitives cost a single read.
    void updateState(const QPaintEngineState &state) override
    {
        const DirtyFlags f = state.state();
        if (f & (DirtyPen | DirtyBrush | DirtyBrushOrigin | DirtyBackground | DirtyBackgroundMode | DirtyOpacity |
                 DirtyHints | DirtyCompositionMode))
            m_lookDirty = true;
        if (f & DirtyTransform)
            m_transformDirty = true;
        if (f & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled))
            m_clipDirty = true;
    }

    void drawRects(const QRectF *rects, int count) override
    {
        add(Kind::Rects, count);
        for (int i = 0; i < count; ++i)
            put({rects[i].x(), rects[i].y(), rects[i].width(), rects[i].height()});
    }
    // Whole numbers go through put() as doubles, since a float is exact only up to 2^24: 16777217
    // would be rounded and is kept wide instead.
    void drawRects(const QRect *rects, int count) override
    {
        add(Kind::Rects, count);
        for (int i = 0; i < count; ++i)
            put({double(rects[i].x()), double(rects[i].y()), double(rects[i].width()), double(rects[i].height())});
    }
    void drawLines(const QLineF *lines, int count) override
    {
        add(Kind::Lines, count);
        for (int i = 0; i < count; ++i)
            put({lines[i].x1(), lines[i].y1(), lines[i].x2(), lines[i].y2()});
    }
    void drawLines(const QLine *lines, int count) override
    {
        add(Kind::Lines, count);
        for (int i = 0; i < count; ++i)
            put({double(lines[i].x1()), double(lines[i].y1()), double(lines[i].x2()), double(lines[i].y2())});
    }
    // The draw mode travels in the step, because replay needs it to choose between an open line
    // and the fill rules.
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        add(Kind::Polygon, count, quint8(mode));
        for (int i = 0; i < count; ++i)
            put({points[i].x(), points[i].y()});
    }
    void drawPolygon(const QPoint *points, int count, PolygonDrawMode mode) override
    {
        add(Kind::Polygon, count, quint8(mode));
        for (int i = 0; i < count; ++i)
            put({double(points[i].x()), double(points[i].y())});
    }
    void drawEllipse(const QRectF &r) override
    {
        add(Kind::Ellipse, 1);
        put({r.x(), r.y(), r.width(), r.height()});
    }
    void drawEllipse(const QRect &r) override { drawEllipse(QRectF(r)); }
    void drawPath(const QPainterPath &path) override
    {
        // The list size is taken before the path is appended, so it is the path's index; the path
        // carries its own points and puts nothing in the coordinates.
        add(Kind::Path, quint32(m_out.m_paths.size()));
        m_out.m_paths << path;
    }
    // Pictures are left out and the recording is marked; nothing sets the mark back, so one
    // picture decides for the whole sheet.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { m_out.m_faithful = false; }
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        m_out.m_faithful = false;
    }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override { m_out.m_faithful = false; }

    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        quint32 shaped = 0;
        // Right-to-left text is turned down before the pool is asked, so it is never shaped there.
        // Either refusal leaves no step behind, and the recording then lacks this text.
        if ((item.renderFlags() & QTextItem::RightToLeft) ||
            !m_pool.shape(item.font(), item.text(), item.width(), &shaped)) {
            m_out.m_faithful = false;
            return;
        }
        add(Kind::Text, shaped);
        put({at.x(), at.y()});
    }

private:
    using Kind = SheetRecording::Kind;
    using Op = SheetRecording::Op;

    // The coordinates of a step: a float each where one holds it exactly (the
    // layout's are mostly in 64ths of a pixel), else a gap in the floats and the
    // value whole in the doubles.
    void put(std::initializer_list<double> values)
    {
        for (double v : values) {
            // 12.5 survives the round trip and takes one float; 0.1 does not, so it takes a NaN
            // and a double. A value beyond the float range, or itself NaN, fails the comparison
            // too and is kept wide.
            const float f = float(v);
            if (double(f) == v) {
                m_out.m_coordinates << f;
            } else {
                m_out.m_coordinates << std::numeric_limits<float>::quiet_NaN();
                m_out.m_wideCoordinates << v;
            }
        }
    }

    // A drawing step in the current state. Rectangles or lines drawn one at a time
    // in one state are kept as one step and drawn one at a time again (a device may
    // draw a run given at once otherwise: as one shape).
    void add(Kind kind, quint32 value, quint8 mode = 0)
    {
        // Must come first: it sets m_look for this step and puts any changed clip or transform
        // ahead of it.
        sync();
        const bool single = (kind == Kind::Rects || kind == Kind::Lines) && value == 1;
        if (single && !m_out.m_ops.isEmpty()) {
            Op &last = m_out.m_ops.last();
            // Three single rectangles in one look become one step of value 3 with twelve numbers.
            // A clip or transform step in between is then the last one, so its kind differs and no
            // merging crosses a change of state.
            if (last.kind == kind && last.mode == SheetRecording::kOneByOne && last.look == m_look) {
                last.value += 1;
                return;
            }
        }
        Op op;
        op.kind = kind;
        op.mode = single ? SheetRecording::kOneByOne : mode;
        op.look = m_look;
        op.value = value;
        m_out.m_ops << op;
    }

    // Appends without sync(), which is its caller; going through add() would recurse.
    void step(Kind kind, qsizetype value)
    {
        Op op;
        op.kind = kind;
        op.value = quint32(value);
        m_out.m_ops << op;
    }

    void sync()
    {
        QPainter *p = painter();
        if (m_lookDirty) {
            SheetRecording::Look look;
            look.pen = p->pen();
            look.brush = p->brush();
            look.brushOrigin = p->brushOrigin();
            look.opacity = p->opacity();
            look.hints = p->renderHints();
            look.composition = p->compositionMode();
            look.backgroundMode = p->backgroundMode();
            look.background = p->background();
            // Where a pattern starts matters to no plain colour: the layout sets it
            // at every table cell, and each would make a look of its own.
            if (plain(look.pen.brush()) && plain(look.brush) && plain(look.background))
                look.brushOrigin = QPointF();
            // Computed after the brush origin is cleared, because operator== compares keys first
            // and equal looks would otherwise differ. It covers only part of the pen, such as
            // colour, width and style, which is why equal keys are not yet equal looks.
            look.key = qHashMulti(0, look.pen.color().rgba(), look.pen.widthF(), int(look.pen.style()),
                                  look.brush.color().rgba(), int(look.brush.style()), look.opacity,
                                  look.brushOrigin.x(), look.brushOrigin.y(), int(look.hints), int(look.composition),
                                  int(look.backgroundMode), look.background.color().rgba());
            const quint32 index = m_pool.look(look);
            // A step stores the look in 16 bits: 65535 still fits, while 65536 would wrap to 0 and
            // draw with the wrong pen.
            if (index > 0xffff)
                m_out.m_faithful = false; // more than a step can name
            m_look = quint16(index);
            m_lookDirty = false;
        }
        if (m_clipDirty) {
            // Before the transform: a clip is replayed under the painter's own.
            SheetRecording::Clip clip;
            clip.enabled = p->hasClipping();
            if (clip.enabled) {
                // The painter gives its clip in logical coordinates; mapped to device coordinates
                // it no longer depends on transforms that follow.
                const QPainterPath path = p->combinedTransform().map(p->clipPath());
                clip.isRect = isAxisRect(path);
                if (clip.isRect)
                    clip.rect = path.boundingRect();
                else
                    clip.path = path;
            }
            // Compares with the latest clip only, which is the one in force on replay. Going from
            // A to B and back to A therefore records three clips.
            const bool same = !m_out.m_clips.isEmpty() && m_out.m_clips.last().enabled == clip.enabled &&
                              m_out.m_clips.last().isRect == clip.isRect && m_out.m_clips.last().rect == clip.rect &&
                              m_out.m_clips.last().path == clip.path;
            if (!same) {
                m_out.m_clips << clip;
                step(Kind::Clip, m_out.m_clips.size() - 1);
            }
            m_clipDirty = false;
        }
        if (m_transformDirty) {
            const QTransform t = p->combinedTransform();
            // The first call always records a transform, even the identity, since the list is
            // still empty.
            if (m_out.m_transforms.isEmpty() || m_out.m_transforms.last() != t) {
                m_out.m_transforms << t;
                step(Kind::Transform, m_out.m_transforms.size() - 1);
            }
            m_transformDirty = false;
        }
    }

    // True for a start point and four lines, each exactly horizontal or vertical, such as (0,0),
    // (10,0), (10,5), (0,5), (0,0). A rotated rectangle has edges that change both x and y and is
    // kept as a path.
    static bool isAxisRect(const QPainterPath &path)
    {
        if (path.elementCount() != 5)
            return false;
        for (int i = 0; i < 4; ++i) {
            const QPainterPath::Element a = path.elementAt(i), b = path.elementAt(i + 1);
            if (!b.isLineTo() || (a.x != b.x && a.y != b.y))
                return false;
        }
        return path.elementAt(0).isMoveTo();
    }

    SheetRecording &m_out;
    SheetRecording::Pool &m_pool;
    bool m_lookDirty = true, m_transformDirty = true, m_clipDirty = true;
    quint16 m_look = 0;
};

// The device recordings are made on: as large as any report, and of the layout's
// resolution, so that fonts set while painting resolve as they do in the layout.
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(SheetRecording &out, SheetRecording::Pool &pool) : m_engine(out, pool) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    // Layout resolution is passed on because point sizes turn into pixels through it.
    int metric(PaintDeviceMetric metric) const override
    {
        const QPaintDevice *layout = ReportDocument::layoutDevice();
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            // 16777216 pixels each way; the millimetres below are the same length at 96 per inch,
            // 4438971, which still fits an int.
            return 1 << 24;
        case PdmWidthMM:
        case PdmHeightMM:
            return int((1 << 24) * 25.4 / 96.0);
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return layout->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return layout->logicalDpiY();
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Mutable because paintEngine() is const yet hands out a pointer through which the painter
    // changes the engine.
    mutable SheetRecorderEngine m_engine;
};

// The pool must not be null: it is dereferenced here. The engine writes straight into out, so the
// painter is ended before the lists are trimmed and returned.
SheetRecording SheetRecording::record(const std::function<void(QPainter &)> &paint, const std::shared_ptr<Pool> &pool)
{
    SheetRecording out;
    out.m_pool = pool;
    RecordingDevice device(out, *pool);
    QPainter painter(&device);
    paint(painter);
    painter.end();
    out.m_ops.squeeze();
    out.m_coordinates.squeeze();
    out.m_wideCoordinates.squeeze();
    out.m_transforms.squeeze();
    out.m_clips.squeeze();
    return out;
}

void SheetRecording::replay(QPainter &painter) const
{
    painter.save();
    // Recorded transforms are multiplied in front of this one, so they apply first. With a
    // recorded shift by (10,20) and a base that doubles, point (1,1) goes to (11,21) and then to
    // (22,42).
    const QTransform base = painter.transform();
    // Wider than a step's 16-bit look, so -1 equals none of them and forces the state to be set.
    qint64 look = -1;
    qsizetype transform = 0;
    bool clipSaved = false;
    const float *at = m_coordinates.constData();
    const double *wide = m_wideCoordinates.constData();
    // Every read advances the float cursor; the double cursor moves only on a NaN, which keeps the
    // two lists in step.
    auto next = [&] {
        const float f = *at++;
        return std::isnan(f) ? *wide++ : qreal(f);
    };
    auto nextRect = [&] {
        // Separate variables fix the reading order; calls to next() as constructor arguments could
        // run in any order.
        const qreal x = next(), y = next(), w = next(), h = next();
        return QRectF(x, y, w, h);
    };
    auto nextLine = [&] {
        const qreal x1 = next(), y1 = next(), x2 = next(), y2 = next();
        return QLineF(x1, y1, x2, y2);
    };
    auto nextPoint = [&] {
        const qreal x = next(), y = next();
        return QPointF(x, y);
    };
    // The op.value rectangles or lines read, drawn one at a time where they were so.
    auto drawRun = [](const Op &op, auto &read, auto draw) {
        QVarLengthArray<decltype(read()), 16> items;
        for (quint32 i = 0; i < op.value; ++i)
            items << read();
        if (op.mode == kOneByOne)
            for (const auto &item : items)
                draw(&item, 1);
        else
            draw(items.constData(), int(items.size()));
    };
    for (const Op &op : m_ops) {
        switch (op.kind) {
        case Kind::Clip: {
            // Each clip of the recording within whatever clip the painter had.
            if (clipSaved)
                painter.restore();
            // Intersecting can only narrow a clip, so each new one starts from the state saved
            // before the previous one. At most one such level is open at a time.
            painter.save();
            clipSaved = true;
            const Clip &c = m_clips.at(op.value);
            if (c.enabled) {
                // The clip is stored in device coordinates, so only the base may apply while it is
                // set.
                painter.setTransform(base);
                if (c.isRect)
                    painter.setClipRect(c.rect, Qt::IntersectClip);
                else
                    painter.setClipPath(c.path, Qt::IntersectClip);
            }
            // sync() writes a clip ahead of the transform, so at the first clip the list may hold
            // nothing yet for this sheet's drawing; value() then falls back to the identity
            // instead of failing.
            painter.setTransform(m_transforms.value(transform) * base);
            // The restore above also brought back an older pen and brush, so the next drawing step
            // has to set its look again.
            look = -1;
            continue;
        }
        case Kind::Transform:
            transform = op.value;
            painter.setTransform(m_transforms.at(transform) * base);
            continue;
        default:
            break;
        }
        if (op.look != look) {
            look = op.look;
            const Look &l = m_pool->lookAt(op.look);
            painter.setPen(l.pen);
            painter.setBrush(l.brush);
            painter.setBrushOrigin(l.brushOrigin);
            painter.setOpacity(l.opacity);
            // setRenderHints touches only the hints named, so those absent from the recording are
            // switched off first.
            painter.setRenderHints(~l.hints, false);
            painter.setRenderHints(l.hints, true);
            painter.setCompositionMode(l.composition);
            painter.setBackgroundMode(l.backgroundMode);
            painter.setBackground(l.background);
        }
        switch (op.kind) {
        case Kind::Rects:
            drawRun(op, nextRect, [&](const QRectF *r, int n) { painter.drawRects(r, n); });
            break;
        case Kind::Lines:
            drawRun(op, nextLine, [&](const QLineF *l, int n) { painter.drawLines(l, n); });
            break;
        case Kind::Polygon: {
            QVarLengthArray<QPointF, 16> points;
            for (quint32 i = 0; i < op.value; ++i)
                points << nextPoint();
            switch (QPaintEngine::PolygonDrawMode(op.mode)) {
            case QPaintEngine::PolylineMode:
                painter.drawPolyline(points.constData(), int(points.size()));
                break;
            case QPaintEngine::WindingMode:
                painter.drawPolygon(points.constData(), int(points.size()), Qt::WindingFill);
                break;
            case QPaintEngine::ConvexMode:
                painter.drawConvexPolygon(points.constData(), int(points.size()));
                break;
            default:
                painter.drawPolygon(points.constData(), int(points.size()), Qt::OddEvenFill);
                break;
            }
            break;
        }
        case Kind::Path:
            painter.drawPath(m_paths.at(op.value));
            break;
        case Kind::Ellipse:
            painter.drawEllipse(nextRect());
            break;
        case Kind::Text: {
            const QPointF origin = nextPoint();
            // A text can have several runs, for instance when a glyph comes from a fallback font;
            // all are placed from the same baseline start.
            for (const QGlyphRun &run : m_pool->glyphsAt(op.value))
                painter.drawGlyphRun(origin, run);
            break;
        }
        // Already dealt with by the first switch, which continues with the next step.
        case Kind::Transform:
        case Kind::Clip:
            break;
        }
    }
    // Undone innermost first: the level of the last clip, then the save made at the start.
    if (clipSaved)
        painter.restore();
    painter.restore();
}

} // namespace qira::reports
