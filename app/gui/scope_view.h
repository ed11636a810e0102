// The scope's plot: traces in volts over seconds from the trigger, drawn
// with one vertical stroke per pixel column (the column's smallest and
// largest sample) once there are more samples than columns.
// Mouse: the wheel zooms time around the pointer (with Ctrl the voltage),
// a drag pans, a drag with the right button or with Shift zooms to the
// dragged rectangle, a double click shows everything again. Two time and
// two voltage cursors are dragged by their lines.
#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

#include "scope.h"

class CScopeView : public QWidget {
    Q_OBJECT
public:
    struct Range {
        double t0 = -1, t1 = 1;   // seconds
        double v0 = -1, v1 = 1;   // volts
    };

    explicit CScopeView(QWidget* parent = nullptr);

    // New traces. With keepView the time and voltage ranges stay (Run keeps
    // the zoom from one record to the next); otherwise everything is shown.
    void setTraces(std::vector<quorin::Trace> traces, bool keepView);
    const std::vector<quorin::Trace>& traces() const { return m_traces; }
    // A text over the plot (an error); empty removes it.
    void setMessage(const QString& text, bool error);
    const QString& message() const { return m_message; }
    // The trigger shown as a marker at time 0 and its level; NaN = none.
    void setTriggerLevel(double volts);

    Range viewRange() const { return m_view; }
    void setViewRange(const Range& r);
    Range fullRange() const;
    void resetView();
    // Zoom by `factor` (> 1 shows less) around time t or voltage v.
    void zoomTime(double factor, double t);
    void zoomVolts(double factor, double v);

    // Cursors: index 0 and 1 of each axis.
    void setCursorsShown(bool on);
    bool cursorsShown() const { return m_cursorsShown; }
    double cursorT(int i) const { return m_cursorT[i]; }
    double cursorV(int i) const { return m_cursorV[i]; }
    void setCursorT(int i, double t);
    void setCursorV(int i, double v);
    // "Δt = 2.000 ms   1/Δt = 500.0 Hz   ΔV = 1.234 V"
    QString cursorReadout() const;

    // The plot area in widget coordinates, and the mappings to it.
    QRectF plotRect() const;
    double xOf(double t) const;
    double yOf(double v) const;
    double tAt(double x) const;
    double vAt(double y) const;

    QSize sizeHint() const override { return QSize(720, 420); }

signals:
    void viewChanged();     // zoom, pan or new traces: the statistics follow
    void cursorsChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    enum class Drag { None, Pan, Zoom, CursorT0, CursorT1, CursorV0, CursorV1 };
    void drawGrid(QPainter& p, const QRectF& plot);
    void drawTrace(QPainter& p, const QRectF& plot, const quorin::Trace& tr, const QColor& c);
    void drawCursors(QPainter& p, const QRectF& plot);
    void placeCursorsInView();

    std::vector<quorin::Trace> m_traces;
    Range m_view;
    QString m_message;
    bool m_messageIsError = false;
    double m_triggerLevel;
    bool m_cursorsShown = false;
    double m_cursorT[2] = {0, 0};
    double m_cursorV[2] = {0, 0};
    Drag m_drag = Drag::None;
    QPointF m_pressPos, m_lastPos;
    Range m_pressView;
};

// The colour of trace k, readable on a light and on a dark background.
QColor traceColor(std::size_t k);
