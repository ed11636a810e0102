/*
 * Plots traces over time with zoom, pan and two pairs of cursors. m_view is the visible Range, and
 * every change to it goes through setViewRange. setViewRange enforces minimum spans, rejects
 * non-finite limits, repaints and emits viewChanged. xOf, yOf, tAt and vAt rebuild plotRect on
 * each call, so they follow the widget size and font. paintEvent draws the pre-trigger shade,
 * grid, clipped traces, trigger marker, cursors, legend, zoom band and message, in that order. A
 * mouse press chooses the drag mode and saves the position and view, move events apply the drag
 * relative to that saved state, and release finishes a rectangle zoom.
 */
#include "scope_view.h"

#include <QFontMetrics>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QVector>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "si_text.h"

namespace {
// Pixels within which a press grabs a cursor line.
constexpr double kGrab = 5.0;
// The smallest span a zoom goes down to: below it the axis labels repeat.
constexpr double kMinSpanT = 1e-7, kMinSpanV = 1e-6;

}  // namespace

QColor traceColor(std::size_t k)
{
    // Mid-bright hues: each stands out on white and on a dark grey.
    static const QColor kColors[] = {QColor(30, 120, 230), QColor(230, 90, 20),  QColor(20, 160, 70),
                                     QColor(190, 60, 190), QColor(200, 160, 0),  QColor(0, 160, 170),
                                     QColor(220, 50, 90),  QColor(120, 120, 120)};
    // Colours repeat every eight traces: trace 8 gets the colour of trace 0.
    return kColors[k % (sizeof kColors / sizeof kColors[0])];
}

CScopeView::CScopeView(QWidget* parent)
    : QWidget(parent), m_triggerLevel(std::numeric_limits<double>::quiet_NaN())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without mouse tracking, move events arrive only while a button is held, which is the only
    // time m_drag is not None.
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
}

// With keepView false, resetView fits the view to the new data and moves the cursors; viewChanged
// is emitted here in both cases, and in the reset case setViewRange emits it as well.
void CScopeView::setTraces(std::vector<quorin::Trace> traces, bool keepView)
{
    m_traces = std::move(traces);
    if (!keepView)
        resetView();
    else
        update();
    emit viewChanged();
}

void CScopeView::setMessage(const QString& text, bool error)
{
    m_message = text;
    m_messageIsError = error;
    update();
}

void CScopeView::setTriggerLevel(double volts)
{
    m_triggerLevel = volts;
    update();
}

// Time limits come from the first and last sample of each non-empty trace through time_of; voltage
// limits use finite values only. Any axis with no usable data keeps the Range defaults of -1..1.
CScopeView::Range CScopeView::fullRange() const
{
    Range r;
    double t0 = HUGE_VAL, t1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
    for (const auto& tr : m_traces) {
        if (tr.values.empty())
            continue;
        t0 = std::min(t0, tr.time_of(0));
        t1 = std::max(t1, tr.time_of(tr.values.size() - 1));
        for (float v : tr.values)
            if (std::isfinite(v)) {
                v0 = std::min<double>(v0, v);
                v1 = std::max<double>(v1, v);
            }
    }
    // t0 < t1 fails when no trace has samples, or when every trace's samples all sit at one time;
    // the default time span is then kept.
    if (t0 < t1) {
        r.t0 = t0;
        r.t1 = t1;
    }
    if (v0 <= v1) {
        // The pad is 8% of the span, at least 0.1 V: values from 0 to 2 V become -0.16..2.16 V.
        const double pad = std::max(0.1, (v1 - v0) * 0.08);
        r.v0 = v0 - pad;
        r.v1 = v1 + pad;
    }
    return r;
}

void CScopeView::resetView()
{
    setViewRange(fullRange());
    placeCursorsInView();
}

void CScopeView::setViewRange(const Range& r)
{
    Range n = r;
    // The negated comparison also catches NaN and reversed limits; a span below the minimum is
    // widened around its centre, e.g. 0.5..0.5 s becomes 0.5 s plus or minus 50 ns.
    if (!(n.t1 - n.t0 >= kMinSpanT)) {
        const double c = (n.t0 + n.t1) / 2;
        n.t0 = c - kMinSpanT / 2;
        n.t1 = c + kMinSpanT / 2;
    }
    if (!(n.v1 - n.v0 >= kMinSpanV)) {
        const double c = (n.v0 + n.v1) / 2;
        n.v0 = c - kMinSpanV / 2;
        n.v1 = c + kMinSpanV / 2;
    }
    // Non-finite limits are dropped whole: the view stays as it was and no signal is emitted.
    if (!std::isfinite(n.t0) || !std::isfinite(n.t1) || !std::isfinite(n.v0) || !std::isfinite(n.v1))
        return;
    m_view = n;
    update();
    emit viewChanged();
}

void CScopeView::zoomTime(double factor, double t)
{
    // A zero, negative or NaN factor is ignored.
    if (!(factor > 0))
        return;
    Range r = m_view;
    // Time t stays at the same screen position: factor 2 about t = 0 turns -1..1 s into -0.5..0.5
    // s, and a factor below 1 widens the view.
    r.t0 = t + (r.t0 - t) / factor;
    r.t1 = t + (r.t1 - t) / factor;
    setViewRange(r);
}

void CScopeView::zoomVolts(double factor, double v)
{
    if (!(factor > 0))
        return;
    Range r = m_view;
    r.v0 = v + (r.v0 - v) / factor;
    r.v1 = v + (r.v1 - v) / factor;
    setViewRange(r);
}

// The cursors go to the thirds of the view: for 0..3 ms, t1 = 1 ms and t2 = 2 ms; the voltage
// cursors are placed the same way.
void CScopeView::placeCursorsInView()
{
    const Range& r = m_view;
    m_cursorT[0] = r.t0 + (r.t1 - r.t0) / 3;
    m_cursorT[1] = r.t0 + (r.t1 - r.t0) * 2 / 3;
    m_cursorV[0] = r.v0 + (r.v1 - r.v0) / 3;
    m_cursorV[1] = r.v0 + (r.v1 - r.v0) * 2 / 3;
    emit cursorsChanged();
}

void CScopeView::setCursorsShown(bool on)
{
    // Checked only when the cursors go from hidden to shown; hiding them leaves their positions
    // untouched.
    if (on && !m_cursorsShown) {
        const Range& r = m_view;
        // Cursors left outside the view are brought back into it.
        const bool outside = std::max(m_cursorT[0], m_cursorT[1]) < r.t0 || std::min(m_cursorT[0], m_cursorT[1]) > r.t1;
        // Coincident cursors, such as the initial 0 and 0, are also re-placed, so the first
        // showing always puts them at the thirds.
        if (outside || m_cursorT[0] == m_cursorT[1])
            placeCursorsInView();
    }
    m_cursorsShown = on;
    update();
    emit cursorsChanged();
}

void CScopeView::setCursorT(int i, double t)
{
    // Indexes other than 0 and 1, and non-finite values, are ignored without a signal.
    if (i < 0 || i > 1 || !std::isfinite(t))
        return;
    m_cursorT[i] = t;
    update();
    emit cursorsChanged();
}

void CScopeView::setCursorV(int i, double v)
{
    if (i < 0 || i > 1 || !std::isfinite(v))
        return;
    m_cursorV[i] = v;
    update();
    emit cursorsChanged();
}

QString CScopeView::cursorReadout() const
{
    // Δt is absolute, so the order of the time cursors does not matter, while ΔV keeps its sign
    // (V2 minus V1); 1/Δt shows "-" when the time cursors coincide.
    const double dt = std::fabs(m_cursorT[1] - m_cursorT[0]);
    const double dv = m_cursorV[1] - m_cursorV[0];
    return QStringLiteral("\u0394t = %1   1/\u0394t = %2   \u0394V = %3")
        .arg(siText(dt, "s"), dt > 0 ? siText(1.0 / dt, "Hz") : QStringLiteral("-"), siText(dv, "V"));
}

QRectF CScopeView::plotRect() const
{
    const QFontMetrics fm(font());
    // The left margin fits a label like "-000.000 mV", and the bottom margin holds the tick labels
    // and the axis title; width and height are kept at 1 or more so the mappings never divide by
    // zero.
    const double left = fm.horizontalAdvance(QStringLiteral("-000.000 mV")) + 10;
    const double top = fm.height() + 10;
    const double bottom = fm.height() * 2 + 10;
    const double right = 14;
    return QRectF(left, top, std::max(1.0, width() - left - right), std::max(1.0, height() - top - bottom));
}

double CScopeView::xOf(double t) const
{
    const QRectF p = plotRect();
    return p.left() + (t - m_view.t0) / (m_view.t1 - m_view.t0) * p.width();
}
double CScopeView::yOf(double v) const
{
    const QRectF p = plotRect();
    return p.bottom() - (v - m_view.v0) / (m_view.v1 - m_view.v0) * p.height();
}
double CScopeView::tAt(double x) const
{
    const QRectF p = plotRect();
    // Inverse of xOf: turns a widget x into a time in the current view; the wheel, drags and
    // cursor moves use it.
    return m_view.t0 + (x - p.left()) / p.width() * (m_view.t1 - m_view.t0);
}
double CScopeView::vAt(double y) const
{
    const QRectF p = plotRect();
    // Inverse of yOf; a larger y gives a lower voltage.
    return m_view.v0 + (p.bottom() - y) / p.height() * (m_view.v1 - m_view.v0);
}

// --- painting ---------------------------------------------------------------

void CScopeView::drawGrid(QPainter& p, const QRectF& plot)
{
    const QFontMetrics fm(font());
    const QColor text = palette().color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(45);
    const double tStep = axisStep(m_view.t1 - m_view.t0, 10), vStep = axisStep(m_view.v1 - m_view.v0, 8);
    // The first gridline sits at the smallest step multiple at or after the view start; the
    // tolerance keeps the last one despite rounding.
    for (double t = std::ceil(m_view.t0 / tStep) * tStep; t <= m_view.t1 + tStep * 1e-6; t += tStep) {
        const double x = xOf(t);
        p.setPen(QPen(grid, 0));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(text);
        p.drawText(QRectF(x - 50, plot.bottom() + 2, 100, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   siText(std::fabs(t) < tStep * 1e-6 ? 0.0 : t, "s", tStep));
    }
    for (double v = std::ceil(m_view.v0 / vStep) * vStep; v <= m_view.v1 + vStep * 1e-6; v += vStep) {
        const double y = yOf(v);
        p.setPen(QPen(grid, 0));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(text);
        p.drawText(QRectF(0, y - fm.height() / 2.0, plot.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   siText(std::fabs(v) < vStep * 1e-6 ? 0.0 : v, "V", vStep));
    }
    p.setPen(text);
    p.drawText(QRectF(plot.left(), plot.bottom() + fm.height() + 4, plot.width(), fm.height()), Qt::AlignHCenter,
               QStringLiteral("time from the trigger"));
}

void CScopeView::drawTrace(QPainter& p, const QRectF& plot, const quorin::Trace& tr, const QColor& c)
{
    const std::size_t n = tr.values.size();
    // Empty traces, and traces whose sample spacing is not positive (or is NaN), are not drawn.
    if (n == 0 || !(tr.dt_s > 0))
        return;
    // the samples in view, with one more on each side so the line leaves the edge
    double f = std::floor((m_view.t0 - tr.t0_s) / tr.dt_s) - 1;
    double l = std::ceil((m_view.t1 - tr.t0_s) / tr.dt_s) + 2;
    f = std::max(0.0, f);
    l = std::min(static_cast<double>(n), l);
    // The view lies wholly before or after this trace.
    if (l <= f)
        return;
    const auto first = static_cast<std::size_t>(f), last = static_cast<std::size_t>(l);
    const double x0 = xOf(tr.time_of(first)), x1 = xOf(tr.time_of(last - 1));
    const double dpr = devicePixelRatioF();
    // Zoomed far in, the samples around the view lie far outside it: the
    // count of columns is bounded so that it never overflows (such a view
    // holds few samples and draws them as a line anyway).
    const double span = std::min((x1 - x0) * dpr, 1e6);
    const int columns = static_cast<int>(std::ceil(std::max(span, 0.0))) + 1;
    p.setPen(QPen(c, 0));
    // With at most two samples per device column, a plain polyline is drawn; antialiasing is
    // turned on only for it and turned off again afterwards.
    if (last - first <= static_cast<std::size_t>(2 * columns)) {
        QVector<QPointF> pts;
        pts.reserve(static_cast<qsizetype>(last - first));
        for (std::size_t i = first; i < last; ++i) {
            const float v = tr.values[i];
            if (!std::isfinite(v)) {
                // A non-finite sample ends the current polyline, so the gap is left open.
                p.drawPolyline(pts.constData(), static_cast<int>(pts.size()));
                pts.clear();
                continue;
            }
            pts.append(QPointF(xOf(tr.time_of(i)), yOf(v)));
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawPolyline(pts.constData(), static_cast<int>(pts.size()));
        p.setRenderHint(QPainter::Antialiasing, false);
        return;
    }
    // More samples than device pixels: one stroke per column, from its
    // smallest to its largest sample.
    static thread_local std::vector<quorin::MinMax> cols;
    quorin::minmax_columns(tr.values.data(), first, last, columns, cols);
    QVector<QLineF> lines;
    lines.reserve(columns);
    // vs converts volts to pixels and yb is the y of 0 V, so y = yb - v * vs matches yOf without
    // calling plotRect for each column.
    const double vs = plot.height() / (m_view.v1 - m_view.v0);
    const double yb = plot.bottom() + m_view.v0 * vs;
    for (int k = 0; k < columns; ++k) {
        // Column k sits k device pixels right of the first sample: with a device pixel ratio of 2,
        // columns are half a logical pixel apart.
        const double x = x0 + k / dpr;
        const double ylo = yb - cols[k].lo * vs, yhi = yb - cols[k].hi * vs;
        // A column whose low or high end maps to a non-finite y is skipped.
        if (std::isfinite(ylo) && std::isfinite(yhi))
            lines.append(QLineF(x, ylo, x, yhi));
    }
    p.drawLines(lines.constData(), static_cast<int>(lines.size()));
}

void CScopeView::drawCursors(QPainter& p, const QRectF& plot)
{
    const QColor text = palette().color(QPalette::Text);
    QPen pen(text, 0, Qt::DashLine);
    p.setPen(pen);
    const QFontMetrics fm(font());
    for (int i = 0; i < 2; ++i) {
        const double x = xOf(m_cursorT[i]);
        // A cursor line and its label are drawn only when the line falls inside the plot; labels
        // count from 1.
        if (x >= plot.left() && x <= plot.right()) {
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            p.drawText(QPointF(x + 3, plot.bottom() - 4), QStringLiteral("t%1").arg(i + 1));
        }
        const double y = yOf(m_cursorV[i]);
        if (y >= plot.top() && y <= plot.bottom()) {
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            // at the left end: the read-out box sits at the top right
            p.drawText(QPointF(plot.left() + 3, y - 3), QStringLiteral("V%1").arg(i + 1));
        }
    }
    // The readout in a box at the top right of the plot.
    const QString s = cursorReadout();
    // The box is as wide as the text plus 10 px, and its right edge sits 4 px inside the plot's
    // right edge.
    const QRectF box(plot.right() - fm.horizontalAdvance(s) - 14, plot.top() + 4, fm.horizontalAdvance(s) + 10,
                     fm.height() + 4);
    QColor bg = palette().color(QPalette::Base);
    bg.setAlpha(225);
    p.fillRect(box, bg);
    p.setPen(text);
    p.drawRect(box);
    p.drawText(box, Qt::AlignCenter, s);
}

// Later drawing covers earlier: shade, grid, then the traces, trigger marker and cursors under the
// plot clip, then the legend, frame, zoom band and message on top.
void CScopeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QRectF plot = plotRect();
    const QFontMetrics fm(font());
    if (!m_traces.empty()) {
        // Before the trigger: shaded.
        if (m_view.t0 < 0) {
            QColor shade = palette().color(QPalette::Text);
            shade.setAlpha(18);
            // The clamp makes a view that lies wholly before the trigger shade the whole plot.
            const double xt = std::clamp(xOf(0), plot.left(), plot.right());
            p.fillRect(QRectF(plot.left(), plot.top(), xt - plot.left(), plot.height()), shade);
        }
        drawGrid(p, plot);
        p.save();
        p.setClipRect(plot);
        for (std::size_t k = 0; k < m_traces.size(); ++k)
            drawTrace(p, plot, m_traces[k], traceColor(k));
        // The trigger line appears only when time 0 is in view; the filled triangle at its level
        // points right.
        if (m_view.t0 <= 0 && 0 <= m_view.t1) {
            p.setPen(QPen(QColor(0, 150, 0), 1, Qt::DashLine));
            p.drawLine(QPointF(xOf(0), plot.top()), QPointF(xOf(0), plot.bottom()));
            if (std::isfinite(m_triggerLevel)) {
                const QPointF at(xOf(0), yOf(m_triggerLevel));
                p.setBrush(QColor(0, 150, 0));
                p.drawPolygon(QPolygonF({at + QPointF(-5, -5), at + QPointF(5, 0), at + QPointF(-5, 5)}));
                p.setBrush(Qt::NoBrush);
            }
        }
        if (m_cursorsShown)
            drawCursors(p, plot);
        p.restore();
        // Legend above the plot.
        double x = plot.left();
        for (std::size_t k = 0; k < m_traces.size(); ++k) {
            p.setPen(QPen(traceColor(k), 3));
            p.drawLine(QPointF(x, 5 + fm.height() / 2.0), QPointF(x + 18, 5 + fm.height() / 2.0));
            p.setPen(palette().color(QPalette::Text));
            const QString name = QString::fromStdString(m_traces[k].name);
            p.drawText(QPointF(x + 22, 5 + fm.ascent()), name);
            x += 22 + fm.horizontalAdvance(name) + 16;
        }
    }
    p.setPen(palette().color(QPalette::Text));
    p.drawRect(plot);
    // The rubber band spans from the press position to the latest move position.
    if (m_drag == Drag::Zoom) {
        QColor band = palette().color(QPalette::Highlight);
        band.setAlpha(60);
        const QRectF r = QRectF(m_pressPos, m_lastPos).normalized();
        p.fillRect(r, band);
        p.setPen(QPen(palette().color(QPalette::Highlight), 0));
        p.drawRect(r);
    }
    if (!m_message.isEmpty()) {
        // The box fits the wrapped message within the plot inset by 20 px, plus a 10 by 6 px
        // border.
        QRectF box = fm.boundingRect(plot.adjusted(20, 20, -20, -20).toRect(), Qt::AlignCenter | Qt::TextWordWrap, m_message);
        box.adjust(-10, -6, 10, 6);
        if (!m_traces.empty())
            box.moveTop(plot.top() + fm.height() + 14);   // over the plot, the readout stays visible
        QColor bg = palette().color(QPalette::Base);
        bg.setAlpha(235);
        p.fillRect(box, bg);
        p.setPen(m_messageIsError ? QColor(210, 30, 30) : palette().color(QPalette::Text));
        p.drawRect(box);
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }
}

// --- mouse ------------------------------------------------------------------

void CScopeView::wheelEvent(QWheelEvent* e)
{
    // A wheel notch is 120 units of angleDelta, and each notch scales the view by 1.25: one notch
    // forward shows 1/1.25 of the span and two show 1/1.5625.
    const double steps = e->angleDelta().y() / 120.0;
    // Without traces, or with no vertical wheel movement, the event is not accepted and goes on to
    // the parent.
    if (steps == 0 || m_traces.empty())
        return;
    const double factor = std::pow(1.25, steps);
    const QPointF at = e->position();
    if (e->modifiers() & Qt::ControlModifier)
        zoomVolts(factor, vAt(at.y()));
    else
        zoomTime(factor, tAt(at.x()));
    e->accept();
}

void CScopeView::mousePressEvent(QMouseEvent* e)
{
    // The pan is measured from the press position and the view saved here, not from the previous
    // move, so rounding does not build up during a drag.
    m_pressPos = m_lastPos = e->position();
    m_pressView = m_view;
    m_drag = Drag::None;
    if (m_traces.empty())
        return;
    // A right press, or a left press with Shift, starts a rectangle zoom.
    if (e->button() == Qt::RightButton || (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier))) {
        m_drag = Drag::Zoom;
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (m_cursorsShown) {
        const QPointF pt = e->position();
        // For each index the time cursor is tried before the voltage cursor, and cursor 0 before
        // cursor 1, so where grab zones overlap the first match wins.
        for (int i = 0; i < 2; ++i) {
            if (std::fabs(pt.x() - xOf(m_cursorT[i])) <= kGrab) {
                m_drag = i == 0 ? Drag::CursorT0 : Drag::CursorT1;
                return;
            }
            if (std::fabs(pt.y() - yOf(m_cursorV[i])) <= kGrab) {
                m_drag = i == 0 ? Drag::CursorV0 : Drag::CursorV1;
                return;
            }
        }
    }
    // Any other left press pans, with a closed hand cursor until release.
    m_drag = Drag::Pan;
    setCursor(Qt::ClosedHandCursor);
}

void CScopeView::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pt = e->position();
    m_lastPos = pt;
    switch (m_drag) {
    case Drag::Pan: {
        const QRectF plot = plotRect();
        // Pixel distance times the units per pixel of the view at press: a drag to the right moves
        // the view earlier, and a drag down raises the voltages, since y grows downward.
        const double dt = (pt.x() - m_pressPos.x()) / plot.width() * (m_pressView.t1 - m_pressView.t0);
        const double dv = (pt.y() - m_pressPos.y()) / plot.height() * (m_pressView.v1 - m_pressView.v0);
        setViewRange({m_pressView.t0 - dt, m_pressView.t1 - dt, m_pressView.v0 + dv, m_pressView.v1 + dv});
        break;
    }
    case Drag::CursorT0: setCursorT(0, tAt(pt.x())); break;
    case Drag::CursorT1: setCursorT(1, tAt(pt.x())); break;
    case Drag::CursorV0: setCursorV(0, vAt(pt.y())); break;
    case Drag::CursorV1: setCursorV(1, vAt(pt.y())); break;
    // During a rectangle zoom only the band is redrawn; the view changes on release.
    case Drag::Zoom: update(); break;
    case Drag::None: break;
    }
}

void CScopeView::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_drag == Drag::Zoom) {
        const QPointF a = m_pressPos, b = e->position();
        // A range dragged across: time always, voltage too when the drag
        // was taller than a few pixels.
        if (std::fabs(b.x() - a.x()) >= 4) {
            Range r = m_view;
            r.t0 = tAt(std::min(a.x(), b.x()));
            r.t1 = tAt(std::max(a.x(), b.x()));
            if (std::fabs(b.y() - a.y()) >= 8) {
                // The larger y is the lower voltage, so the bottom of the rectangle becomes v0.
                r.v0 = vAt(std::max(a.y(), b.y()));
                r.v1 = vAt(std::min(a.y(), b.y()));
            }
            // A drag narrower than 4 px changes nothing.
            setViewRange(r);
        }
    }
    m_drag = Drag::None;
    // Restores the normal pointer after a pan.
    unsetCursor();
    update();
}

void CScopeView::mouseDoubleClickEvent(QMouseEvent*)
{
    // A double click resets both axes to fit all data and moves the cursors back to the thirds.
    resetView();
}
