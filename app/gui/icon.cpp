/*
 * Draws the program icon on first call and keeps it in a function-local static, which the language
 * initializes once. Each of the 16, 32 and 48 pixel images is drawn on a 32-unit grid scaled by s,
 * so all sizes show the same picture.
 */
#include "icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon quorinIcon()
{
    static QIcon icon = [] {
        QIcon ic;
        for (int size : {16, 32, 48}) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            // Example: at 16 pixels s is 0.5, so the frame is drawn at (1, 2.5) with size 14 by
            // 11.
            const qreal s = size / 32.0;
            p.setPen(QPen(QColor(40, 40, 40), 1.5 * s));
            p.setBrush(QColor(225, 230, 235));
            p.drawRoundedRect(QRectF(2 * s, 5 * s, 28 * s, 22 * s), 3 * s, 3 * s);
            QPainterPath trace;
            // The trace goes low, rises to a high step and falls back, as one pulse across the
            // frame.
            trace.moveTo(5 * s, 20 * s);
            trace.lineTo(11 * s, 20 * s);
            trace.lineTo(13 * s, 10 * s);
            trace.lineTo(19 * s, 10 * s);
            trace.lineTo(21 * s, 20 * s);
            trace.lineTo(27 * s, 20 * s);
            p.setPen(QPen(QColor(0, 90, 200), 2 * s));
            p.setBrush(Qt::NoBrush);
            p.drawPath(trace);
            ic.addPixmap(pm);
        }
        return ic;
    }();
    return icon;
}
