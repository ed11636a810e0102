/*
 * Reads one sampling from four binary files and plots it in a window of its own. readSamplingFiles
 * fills a local SamplingData from the four files: 500 little-endian floats each, with times
 * converted from seconds to milliseconds. It hands that data over only when all four files are
 * good. CSamplingWnd::reload keeps either the data or the error text, and sets m_bValid to match.
 * paintEvent then draws one of two things: the error message, or both channels on shared axes with
 * the pre-trigger shade, a grid from niceStep, the trigger line, a legend and the newest file
 * time. Until reload succeeds the window shows only the message.
 */
#include "sampling_wnd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int kSamples = 500;
// 500 samples times 4 bytes per float gives 2000 bytes per file.
constexpr qint64 kFileBytes = kSamples * 4;
// Index i of this array is read into targets[i] in readSamplingFiles, so the two orders must stay
// the same.
const char* const kFiles[4] = {"CH0TIME.DAT", "CH0VOLT.DAT", "CH1TIME.DAT", "CH1VOLT.DAT"};
const QColor kChannelColor[2] = {QColor(0, 90, 200), QColor(200, 60, 0)};

// Reads exactly kFileBytes from path into out as floats; on failure it writes a message to *error
// and returns before out is touched.
bool readFloats(const QString& path, std::vector<float>& out, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), f.errorString());
        return false;
    }
    // Asking for one byte more than expected tells an over-long file apart from a correct one: a
    // 2001-byte file returns 2001 bytes and fails the size check instead of being cut short
    // without notice.
    const QByteArray b = f.read(kFileBytes + 1);
    if (b.size() != kFileBytes) {
        *error = QStringLiteral("%1: %2 bytes instead of %3").arg(QDir::toNativeSeparators(path)).arg(b.size()).arg(kFileBytes);
        return false;
    }
    out.resize(kSamples);
    for (int i = 0; i < kSamples; ++i)
        out[i] = qFromLittleEndian<float>(b.constData() + 4 * i);
    return true;
}

// A step of 1, 2 or 5 times a power of ten giving about `n` intervals.
double niceStep(double span, int n)
{
    // The negated test also rejects NaN, zero and negative spans, which all fall back to a step of
    // 1.
    if (!(span > 0))
        return 1.0;
    const double raw = span / n;
    // p is the power of ten at or below raw, so m lies in [1, 10); for span 2.4 and n 8, raw is
    // 0.3, p is 0.1 and m is 3.
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / p;
    // m is rounded to 1, 2, 5 or 10; with m = 3 the step becomes 2 * 0.1 = 0.2, and m of 7.5 or
    // more moves up to the next power of ten.
    return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}
}  // namespace

// Builds the result in a local copy and moves it into *out only after all four files have been
// read, so a failure part way leaves *out as it was; the error names the first file that failed.
bool readSamplingFiles(const QString& dir, SamplingData* out, QString* error)
{
    SamplingData d;
    // Same order as kFiles: CH0 time, CH0 volts, CH1 time, CH1 volts.
    std::vector<float>* targets[4] = {&d.ch[0].t_ms, &d.ch[0].volts, &d.ch[1].t_ms, &d.ch[1].volts};
    for (int i = 0; i < 4; ++i) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(kFiles[i]));
        if (!readFloats(path, *targets[i], error))
            return false;
        // written ends as the newest modification time of the four files; the first valid time
        // sets it.
        const QDateTime m = QFileInfo(path).lastModified();
        if (!d.written.isValid() || m > d.written)
            d.written = m;
    }
    // Seconds to milliseconds, e.g. -0.0025 s becomes -2.5 ms, matching the t_ms field and the
    // axis label.
    for (auto& c : d.ch)
        for (float& t : c.t_ms)
            t *= 1000.0f;
    *out = std::move(d);
    return true;
}

// Qt::Window makes this a top-level window even when a parent owns it.
CSamplingWnd::CSamplingWnd(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Quorin - last sampling"));
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(720, 420);
}

bool CSamplingWnd::reload(const QString& dir)
{
    // A failed read leaves m_data as it was, but m_bValid turns false, so paintEvent shows only
    // the error text.
    m_bValid = readSamplingFiles(dir, &m_data, &m_strError);
    if (m_bValid)
        m_strError.clear();
    update();
    return m_bValid;
}

void CSamplingWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Text));
    if (!m_bValid) {
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("No sampling to show.\n%1\n\nRun the test command \"$ 50\" to sample both channels.").arg(m_strError));
        return;
    }

    // Data ranges; values that are not finite (a damaged file) are skipped.
    double t0 = HUGE_VAL, t1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
    // Both channels feed one shared range, so the two traces use the same axes; a sample counts
    // only when its time and voltage are both finite.
    for (const auto& c : m_data.ch)
        for (size_t i = 0; i < c.t_ms.size(); ++i) {
            if (!std::isfinite(c.t_ms[i]) || !std::isfinite(c.volts[i]))
                continue;
            t0 = std::min<double>(t0, c.t_ms[i]);
            t1 = std::max<double>(t1, c.t_ms[i]);
            v0 = std::min<double>(v0, c.volts[i]);
            v1 = std::max<double>(v1, c.volts[i]);
        }
    // t0 > t1 only when no finite pair was found; the axes then fall back to -1..1 ms and -1..1 V.
    if (t0 > t1) {
        t0 = -1;
        t1 = 1;
        v0 = -1;
        v1 = 1;
    }
    // When all samples share one time, the span is widened by half a millisecond on each side so X
    // never divides by zero.
    if (t1 - t0 < 1e-6) {
        t0 -= 0.5;
        t1 += 0.5;
    }
    // The voltage pad is 8% of the span, at least 0.1 V; data from 0 to 5 V gets 0.4 V and becomes
    // -0.4..5.4 V.
    const double vPad = std::max(0.1, (v1 - v0) * 0.08);
    v0 -= vPad;
    v1 += vPad;
    const double vStep = niceStep(v1 - v0, 8), tStep = niceStep(t1 - t0, 10);
    // The voltage limits snap outward to step multiples, so the frame lies on gridlines: -0.4..5.4
    // gives step 0.5 (raw 0.725, m 7.25 becomes 5), hence -0.5..5.5; the time axis is not snapped.
    v0 = std::floor(v0 / vStep) * vStep;
    v1 = std::ceil(v1 / vStep) * vStep;

    const QFontMetrics fm(font());
    // The left margin is wide enough for a label like "-00.00 V" plus 14 px of gap.
    const int left = fm.horizontalAdvance(QStringLiteral("-00.00 V")) + 14;
    const int top = fm.height() * 2 + 8, right = 16, bottom = fm.height() * 2 + 12;
    const QRectF plot(left, top, width() - left - right, height() - top - bottom);
    // In a window too small for a usable plot only the background is drawn.
    if (plot.width() < 20 || plot.height() < 20)
        return;
    // Linear maps from ms and volts to pixels; Y is flipped because widget y grows downward.
    auto X = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
    auto Y = [&](double v) { return plot.bottom() - (v - v0) / (v1 - v0) * plot.height(); };

    // Grid and shade in the text colour, faint: visible on a light and a dark palette.
    QColor grid = palette().color(QPalette::Text), shade = grid;
    grid.setAlpha(45);
    shade.setAlpha(20);
    // Before the trigger: shaded.
    if (t0 < 0) {
        // t0 < 0 puts X(0) right of the left edge; when all data lies before the trigger, X(0) is
        // capped at the right edge so the shade covers the whole plot.
        const double xt = std::min(X(0), plot.right());
        p.fillRect(QRectF(plot.left(), plot.top(), xt - plot.left(), plot.height()), shade);
    }
    // Grid and axis labels.
    const int decT = std::max(0, static_cast<int>(-std::floor(std::log10(tStep))));
    const int decV = std::max(0, static_cast<int>(-std::floor(std::log10(vStep))));
    p.setPen(QPen(grid, 0));
    // The small tolerance keeps the last gridline when repeated additions land just past t1.
    for (double t = std::ceil(t0 / tStep) * tStep; t <= t1 + tStep * 1e-6; t += tStep) {
        p.setPen(QPen(grid, 0));
        p.drawLine(QPointF(X(t), plot.top()), QPointF(X(t), plot.bottom()));
        p.setPen(palette().color(QPalette::Text));
        // Values within a millionth of a step of zero are printed as 0 rather than a tiny or
        // negative-zero number.
        const QString s = QString::number(std::abs(t) < tStep * 1e-6 ? 0.0 : t, 'f', decT);
        p.drawText(QRectF(X(t) - 40, plot.bottom() + 2, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop, s);
    }
    // v starts at v0, which the snapping above made a step multiple, so the bottom gridline is the
    // frame.
    for (double v = v0; v <= v1 + vStep * 1e-6; v += vStep) {
        p.setPen(QPen(grid, 0));
        p.drawLine(QPointF(plot.left(), Y(v)), QPointF(plot.right(), Y(v)));
        p.setPen(palette().color(QPalette::Text));
        const QString s = QString::number(std::abs(v) < vStep * 1e-6 ? 0.0 : v, 'f', decV) + QStringLiteral(" V");
        p.drawText(QRectF(0, Y(v) - fm.height() / 2.0, left - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter, s);
    }
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRectF(plot.left(), plot.bottom() + fm.height() + 4, plot.width(), fm.height()), Qt::AlignHCenter,
               QStringLiteral("time relative to the trigger / ms"));
    p.drawRect(plot);

    // The traces, clipped to the plot.
    p.save();
    // The clip, and the antialiasing set next, hold only for the traces; restore() removes both
    // before the trigger line and the legend.
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing);
    for (int c = 0; c < 2; ++c) {
        QPainterPath path;
        bool started = false;
        const auto& ch = m_data.ch[c];
        for (size_t i = 0; i < ch.t_ms.size(); ++i) {
            // A non-finite sample ends the current subpath, so the next finite sample starts with
            // moveTo and no line bridges the gap.
            if (!std::isfinite(ch.t_ms[i]) || !std::isfinite(ch.volts[i])) {
                started = false;
                continue;
            }
            const QPointF pt(X(ch.t_ms[i]), Y(ch.volts[i]));
            if (started)
                path.lineTo(pt);
            else
                path.moveTo(pt);
            started = true;
        }
        p.setPen(QPen(kChannelColor[c], 1.5));
        p.drawPath(path);
    }
    p.restore();

    // The trigger instant.
    if (t0 <= 0 && 0 <= t1) {
        p.setPen(QPen(QColor(0, 140, 0), 1.5, Qt::DashLine));
        p.drawLine(QPointF(X(0), plot.top()), QPointF(X(0), plot.bottom()));
        p.drawText(QPointF(X(0) + 4, plot.top() + fm.ascent() + 2), QStringLiteral("trigger"));
    }

    // Legend and the time the files were written.
    int x = static_cast<int>(plot.left());
    const int y = 6;
    for (int c = 0; c < 2; ++c) {
        p.setPen(QPen(kChannelColor[c], 3));
        p.drawLine(x, y + fm.height() / 2, x + 24, y + fm.height() / 2);
        p.setPen(palette().color(QPalette::Text));
        const QString s = QStringLiteral("channel %1 (MUX F%1)").arg(c);
        p.drawText(x + 30, y + fm.ascent(), s);
        // The next legend entry starts after a 30 px swatch, the text and 24 px of space.
        x += 30 + fm.horizontalAdvance(s) + 24;
    }
    // The legend swatch uses the same faint shade as the pre-trigger area it explains.
    p.fillRect(QRectF(x, y + 2, 24, fm.height() - 4), shade);
    p.drawText(x + 30, y + fm.ascent(), QStringLiteral("before the trigger"));
    // A second text row below the legend shows the newest modification time of the four files.
    p.drawText(QRectF(plot.left(), y + fm.height() + 2, plot.width(), fm.height()), Qt::AlignLeft,
               QStringLiteral("files written %1").arg(m_data.written.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
}
