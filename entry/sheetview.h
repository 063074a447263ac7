#pragma once
// The protocol's sheets one under another, as a print preview shows them, but
// each drawn only while it is in sight: a protocol of a thousand sheets opens
// as fast as one of a single sheet.

#include <QAbstractScrollArea>

namespace qira {

namespace reports {
class ProtocolDocument;
}

class SheetView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit SheetView(QWidget *parent = nullptr);

    // The sheets shown; nullptr shows none. The document must outlive its showing.
    void setDocument(const reports::ProtocolDocument *doc);
    const reports::ProtocolDocument *document() const { return m_doc; }

    // At zoom 1 a point of the sheet is a point of the screen.
    double zoomFactor() const { return m_zoom; }
    void setZoomFactor(double zoom);

    // The top of sheet index's paper in the scrolled content, in pixels.
    int sheetTop(int index) const;
    // The room around each sheet: a 25th of the paper's longer side, in inches.
    static double gapInches(const QSizeF &paperInches);
    // Sheets drawn by the last paint (tests look at it).
    int lastPainted() const { return m_lastPainted; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF paperPixels() const;
    double gapPixels() const;
    void updateBars();

    const reports::ProtocolDocument *m_doc = nullptr;
    double m_zoom = 1;
    int m_lastPainted = 0;
};

} // namespace qira
