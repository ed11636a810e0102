/*
 * Builds the test panel window and keeps it in step with the core: while shown, a timer polls the
 * box through quorin::App and writes the readings into labels, and each control's signal sends its
 * new value straight to the core. The core's panel_unavailable text governs the controls: each
 * refresh and each refused write passes it to setAvailable, which shows it and disables every
 * widget in m_controls, or shows ready and enables them. Frequency and pulse-width measurements
 * are started by a button and then polled by refresh until the core returns a final value. The
 * expansion card section is always built but shown only while the stored "fitted" choice is
 * checked.
 */
#include "panel_wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "app.h"
#include "si_text.h"

namespace {
// With kSupplyEvery at 8, the supply is measured every 8 × 250 ms = 2 s.
constexpr int kRefreshMs = 250;
constexpr int kSupplyEvery = 8;       // refreshes between two supply measurements
constexpr double kOutMin = -10.0, kOutMax = 10.0;
constexpr int kSliderSteps = 100;     // per volt: 10 mV a step

// A byte in hexadecimal as the box's manuals write it: "A5h".
class HexByteBox : public QSpinBox {
public:
    HexByteBox()
    {
        setRange(0, 255);
        setDisplayIntegerBase(16);
        setSuffix(QStringLiteral("h"));
    }

protected:
    // Pads to two uppercase hex digits before the suffix, so 10 shows as "0Ah"; typed text is
    // still parsed with the base 16 set in the constructor.
    QString textFromValue(int v) const override { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }
};

// Read in the constructor and written on every toggle of the fitted checkbox.
const QString kCardKey = QStringLiteral("TestPanel/ExpansionCard");

// NaN or infinity shows as "-"; otherwise four decimals, so 1.5f gives "1.5000 V".
QString volts(float v) { return std::isfinite(v) ? QString::number(static_cast<double>(v), 'f', 4) + QStringLiteral(" V") : QStringLiteral("-"); }
}  // namespace

CPanelWnd::CPanelWnd(quorin::App& app, QWidget* parent) : QWidget(parent, Qt::Window), m_app(app)
{
    setWindowTitle(QStringLiteral("Quorin - test panel"));
    m_pStatus = new QLabel;
    m_pStatus->setWordWrap(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_pStatus, 0, 0, 1, 2);
    grid->addWidget(buildInputs(), 1, 0, 2, 1);
    grid->addWidget(buildOutputs(), 1, 1);
    grid->addWidget(buildDigital(), 2, 1);
    grid->addWidget(buildTimers(), 3, 0, 1, 2);
    m_pCardFitted = new QCheckBox(QStringLiteral("&Expansion card fitted"));
    grid->addWidget(m_pCardFitted, 4, 0, 1, 2);
    grid->addWidget(buildCard(), 5, 0, 1, 2);
    // The stored choice is applied before the toggled handler is connected, so restoring neither
    // writes the setting back nor runs the handler; that is why the card's visibility is set by
    // hand next.
    m_pCardFitted->setChecked(QSettings(QStringLiteral("Orvelcom"), QStringLiteral("Quorin")).value(kCardKey).toBool());
    m_pCard->setVisible(m_pCardFitted->isChecked());
    connect(m_pCardFitted, &QCheckBox::toggled, this, [this](bool on) {
        QSettings(QStringLiteral("Orvelcom"), QStringLiteral("Quorin")).setValue(kCardKey, on);
        m_pCard->setVisible(on);
        adjustSize();
    });
    // Only configured here: showEvent starts it and hideEvent stops it, so the box is polled only
    // while the panel is shown.
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &CPanelWnd::refresh);
}

QGroupBox* CPanelWnd::buildInputs()
{
    auto* box = new QGroupBox(QStringLiteral("Analog inputs (gain 1)"));
    auto* g = new QGridLayout(box);
    const QFont fixed = QFont(QStringLiteral("monospace"));
    for (int i = 0; i < 15; ++i) {
        const QString name = i < 12 ? QStringLiteral("in%1").arg(i)
                             : i == 12 ? QStringLiteral("reference")
                             : i == 13 ? QStringLiteral("zero")
                                       : QStringLiteral("supply UDC+");
        m_pInputs[i] = new QLabel(QStringLiteral("-"));
        m_pInputs[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Wide enough for "-00.0000 V" plus a margin, so the column keeps its width as readings
        // change.
        m_pInputs[i]->setMinimumWidth(m_pInputs[i]->fontMetrics().horizontalAdvance(QStringLiteral("-00.0000 V")) + 8);
        m_pInputs[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(new QLabel(name), i, 0);
        g->addWidget(m_pInputs[i], i, 1);
    }
    return box;
}

QGroupBox* CPanelWnd::buildOutputs()
{
    auto* box = new QGroupBox(QStringLiteral("Analog outputs"));
    auto* g = new QGridLayout(box);
    for (int i = 0; i < 2; ++i) {
        m_pOutBox[i] = new QDoubleSpinBox;
        m_pOutBox[i]->setLocale(QLocale::c());
        m_pOutBox[i]->setRange(kOutMin, kOutMax);
        m_pOutBox[i]->setDecimals(3);
        m_pOutBox[i]->setSingleStep(0.1);
        m_pOutBox[i]->setSuffix(QStringLiteral(" V"));
        m_pOutBox[i]->setKeyboardTracking(false);   // set once the number is typed, not per digit
        m_pOutSlider[i] = new QSlider(Qt::Horizontal);
        // The slider runs from -1000 to 1000 steps, which is -10 V to 10 V at 10 mV a step.
        m_pOutSlider[i]->setRange(static_cast<int>(kOutMin * kSliderSteps), static_cast<int>(kOutMax * kSliderSteps));
        m_pOutNote[i] = new QLabel;
        g->addWidget(new QLabel(QStringLiteral("AO%1").arg(i + 1)), 2 * i, 0);
        g->addWidget(m_pOutBox[i], 2 * i, 1);
        g->addWidget(m_pOutSlider[i], 2 * i, 2);
        g->addWidget(m_pOutNote[i], 2 * i + 1, 1, 1, 2);
        // The slider is blocked while it follows the box, or its own handler would set the box
        // back to the rounded value; typing 1.237 moves the slider to lround(123.7) = 124 but
        // sends 1.237 V.
        connect(m_pOutBox[i], &QDoubleSpinBox::valueChanged, this, [this, i](double v) {
            const QSignalBlocker b(m_pOutSlider[i]);
            m_pOutSlider[i]->setValue(static_cast<int>(std::lround(v * kSliderSteps)));
            setOutput(i, v);
        });
        connect(m_pOutSlider[i], &QSlider::valueChanged, this, [this, i](int v) {
            // Slider 124 sets the box to 1.24, and the box's handler above then writes the output,
            // so the slider never calls setOutput itself.
            m_pOutBox[i]->setValue(static_cast<double>(v) / kSliderSteps);   // sets the output
        });
        m_controls << m_pOutBox[i] << m_pOutSlider[i];
    }
    return box;
}

QGroupBox* CPanelWnd::buildDigital()
{
    auto* box = new QGroupBox(QStringLiteral("Digital ports"));
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(QStringLiteral("P0 (out)")), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("P1 (in)")), 1, 0);
    for (int bit = 7; bit >= 0; --bit) {
        // Bit 7 lands in column 1 and bit 0 in column 8, so the row reads most significant bit
        // first; column 0 holds the row labels and column 9 the P1 byte.
        const int col = 8 - bit;
        m_pP0[bit] = new QCheckBox(QString::number(bit));
        // Each toggle writes the whole byte built from all eight boxes, not only the toggled bit;
        // a refused write shows the core's reason and disables the controls.
        connect(m_pP0[bit], &QCheckBox::toggled, this, [this] {
            if (!m_app.panel_write_p0(p0Value()))
                setAvailable(QString::fromStdString(m_app.panel_unavailable()));
        });
        m_controls << m_pP0[bit];
        g->addWidget(m_pP0[bit], 0, col);
        m_pP1Bits[bit] = new QLabel(QStringLiteral("%1:-").arg(bit));
        g->addWidget(m_pP1Bits[bit], 1, col);
    }
    m_pP1 = new QLabel(QStringLiteral("-"));
    g->addWidget(m_pP1, 1, 9);
    return box;
}

QGroupBox* CPanelWnd::buildTimers()
{
    auto* box = new QGroupBox(QStringLiteral("Timers"));
    auto* g = new QGridLayout(box);
    m_pGate = new QSpinBox;
    // The range keeps the value within uint16_t for the casts at start and poll; the default 8
    // gives a gate of 8 × 128 µs.
    m_pGate->setRange(1, 65535);
    m_pGate->setValue(8);
    m_pGate->setPrefix(QStringLiteral("gate "));
    m_pGate->setSuffix(QStringLiteral(" x 128 \u00b5s"));
    m_pFreqStart = new QPushButton(QStringLiteral("Start &frequency"));
    m_pFreq = new QLabel(QStringLiteral("-"));
    g->addWidget(new QLabel(QStringLiteral("Frequency")), 0, 0);
    g->addWidget(m_pGate, 0, 1);
    g->addWidget(m_pFreqStart, 0, 2);
    g->addWidget(m_pFreq, 0, 3);
    connect(m_pFreqStart, &QPushButton::clicked, this, [this] {
        // The running flag follows the core's answer; refresh polls only while it is set.
        m_freqRunning = m_app.panel_start_frequency(static_cast<uint16_t>(m_pGate->value()));
        m_pFreq->setText(m_freqRunning ? QStringLiteral("measuring ...") : QStringLiteral("-"));
    });

    m_pPulseBase = new QComboBox;
    // The item data, not the item's position, is what start and poll pass to the core as the time
    // base.
    m_pPulseBase->addItem(QStringLiteral("125 ns per count"), 0x0);
    m_pPulseBase->addItem(QStringLiteral("4 \u00b5s per count"), 0x4);
    m_pPulseBase->addItem(QStringLiteral("128 \u00b5s per count"), 0x8);
    m_pPulseStart = new QPushButton(QStringLiteral("Start &pulse width"));
    m_pPulse = new QLabel(QStringLiteral("-"));
    g->addWidget(new QLabel(QStringLiteral("Pulse width")), 1, 0);
    g->addWidget(m_pPulseBase, 1, 1);
    g->addWidget(m_pPulseStart, 1, 2);
    g->addWidget(m_pPulse, 1, 3);
    connect(m_pPulseStart, &QPushButton::clicked, this, [this] {
        m_pulseRunning = m_app.panel_start_pulse(static_cast<uint8_t>(m_pPulseBase->currentData().toInt()));
        m_pPulse->setText(m_pulseRunning ? QStringLiteral("waiting for a pulse ...") : QStringLiteral("-"));
    });

    for (int i = 0; i < 4; ++i) {
        m_pCount[i] = new QLabel(QStringLiteral("-"));
        auto* reset = new QPushButton(QStringLiteral("Reset"));
        // Index 3 resets the counter shown in the 32-bit row.
        connect(reset, &QPushButton::clicked, this, [this, i] { m_app.panel_reset_counter(i); });
        g->addWidget(new QLabel(i < 3 ? QStringLiteral("Counter %1").arg(i) : QStringLiteral("Counter 0+1 (32 bit)")), 2 + i, 0);
        g->addWidget(m_pCount[i], 2 + i, 1);
        g->addWidget(reset, 2 + i, 2);
        m_controls << reset;
    }
    m_controls << m_pGate << m_pFreqStart << m_pPulseBase << m_pPulseStart;
    return box;
}

QGroupBox* CPanelWnd::buildCard()
{
    m_pCard = new QGroupBox(QStringLiteral("Expansion card"));
    auto* g = new QGridLayout(m_pCard);
    g->addWidget(new QLabel(QStringLiteral("Outputs")), 0, 0);
    static const char* const kGroups[4] = {"port 1", "port 2", "port 3 bits 0-3", "port 3 bits 4-7"};
    for (int k = 0; k < 4; ++k) {
        m_pCardDir[k] = new QCheckBox(QString::fromLatin1(kGroups[k]));
        connect(m_pCardDir[k], &QCheckBox::toggled, this, [this] {
            // Every toggle sends all four directions together, in the order of kGroups.
            bool out[4];
            for (int j = 0; j < 4; ++j)
                out[j] = m_pCardDir[j]->isChecked();
            m_app.panel_card_directions(out);
        });
        g->addWidget(m_pCardDir[k], 0, 1 + k);
        m_controls << m_pCardDir[k];
    }
    for (int port = 1; port <= 3; ++port) {
        auto* out = new HexByteBox;
        out->setKeyboardTracking(false);
        // Ports are numbered 1 to 3 toward the core and stored at index port - 1.
        connect(out, &QSpinBox::valueChanged, this, [this, port](int v) { m_app.panel_card_write(port, static_cast<uint8_t>(v)); });
        m_pCardOut[port - 1] = out;
        m_pCardIn[port - 1] = new QLabel(QStringLiteral("-"));
        g->addWidget(new QLabel(QStringLiteral("Port %1 write / read").arg(port)), port, 0);
        g->addWidget(out, port, 1);
        g->addWidget(m_pCardIn[port - 1], port, 2);
        m_controls << out;
    }
    for (int ch = 1; ch <= 8; ++ch) {
        auto* da = new QDoubleSpinBox;
        da->setLocale(QLocale::c());
        da->setRange(-10, 10);
        da->setDecimals(3);
        da->setSingleStep(0.1);
        da->setSuffix(QStringLiteral(" V"));
        da->setPrefix(QStringLiteral("DA%1 ").arg(ch));
        da->setKeyboardTracking(false);
        connect(da, &QDoubleSpinBox::valueChanged, this, [this, ch](double v) { m_app.panel_card_output(ch, static_cast<float>(v)); });
        m_pCardDa[ch - 1] = da;
        // Channels 1-4 fill row 4 and channels 5-8 row 5, in columns 1 to 4; channel 6 goes to row
        // 4 + 5/4 = 5, column 5 % 4 + 1 = 2.
        g->addWidget(da, 4 + (ch - 1) / 4, (ch - 1) % 4 + 1);
        m_controls << da;
    }
    return m_pCard;
}

uint8_t CPanelWnd::p0Value() const
{
    // Bit n of the result is box n's check state; boxes 0 and 2 checked give 0b101 = 5.
    unsigned v = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (m_pP0[bit]->isChecked())
            v |= 1u << bit;
    return static_cast<uint8_t>(v);
}

void CPanelWnd::setOutput(int i, double v)
{
    bool limited = false;
    // Outputs are numbered from 1 toward the core; on refusal the reason is shown and the note
    // keeps its old text.
    if (!m_app.panel_set_output(i + 1, static_cast<float>(v), &limited)) {
        setAvailable(QString::fromStdString(m_app.panel_unavailable()));
        return;
    }
    m_pOutNote[i]->setText(limited ? QStringLiteral("limited: outside the output's range, or not calibrated") : QString());
}

void CPanelWnd::setAvailable(const QString& why)
{
    // An empty reason means usable; the fitted checkbox is not in m_controls, so it can be changed
    // either way.
    m_pStatus->setText(why.isEmpty() ? QStringLiteral("Box ready.") : why);
    for (QWidget* w : m_controls)
        w->setEnabled(why.isEmpty());
}

void CPanelWnd::refresh()
{
    // Asked on every tick, so the controls follow the core's state within one refresh period.
    const QString why = QString::fromStdString(m_app.panel_unavailable());
    setAvailable(why);
    if (!why.isEmpty())
        return;
    const auto r = m_app.panel_read();
    // Without a reading every label keeps its text, the measurements are not polled and m_tick
    // does not advance.
    if (!r)
        return;
    for (int i = 0; i < 12; ++i)
        m_pInputs[i]->setText(volts(r->in[i]));
    m_pInputs[12]->setText(volts(r->ref));
    m_pInputs[13]->setText(volts(r->zero));
    // m_tick counts only refreshes that got a reading; ticks 0, 8, 16 and so on also read the
    // supply, so the first refresh after showing does.
    if (m_tick++ % kSupplyEvery == 0)
        if (const auto udc = m_app.panel_read_supply())
            m_pInputs[14]->setText(volts(*udc));
    for (int bit = 0; bit < 8; ++bit)
        m_pP1Bits[bit]->setText(QStringLiteral("%1:%2").arg(bit).arg((r->p1 >> bit) & 1));
    // For 0xA5 the arg gives "a5h", toUpper gives "A5H", and the replace restores the lowercase
    // suffix: "A5h"; hex digits never contain H.
    m_pP1->setText(QStringLiteral("%1h").arg(r->p1, 2, 16, QLatin1Char('0')).toUpper().replace(QLatin1Char('H'), QLatin1Char('h')));
    for (int c = 0; c < 3; ++c)
        m_pCount[c]->setText(QString::number(r->count16[c]));
    m_pCount[3]->setText(QString::number(r->count32));
    // Card ports are read only while the card is marked fitted; a port without a reading keeps its
    // old text.
    if (m_pCardFitted->isChecked())
        for (int port = 1; port <= 3; ++port)
            if (const auto v = m_app.panel_card_read(port))
                m_pCardIn[port - 1]->setText(QStringLiteral("%1h").arg(*v, 2, 16, QLatin1Char('0')).toUpper().replace(QLatin1Char('H'), QLatin1Char('h')));

    if (m_freqRunning) {
        const auto f = m_app.panel_frequency(static_cast<uint16_t>(m_pGate->value()));
        // No value or -1 leaves the flag set and polls again next tick; otherwise polling stops
        // and the label shows the frequency for 0 or more, overflow for -2 and "not started" for
        // any other negative.
        if (f && *f != -1.0f) {
            m_freqRunning = false;
            m_pFreq->setText(*f >= 0 ? siText(*f, "Hz") : *f == -2.0f ? QStringLiteral("overflow: shorten the gate")
                                                                      : QStringLiteral("not started"));
        }
    }
    if (m_pulseRunning) {
        const auto p = m_app.panel_pulse(static_cast<uint8_t>(m_pPulseBase->currentData().toInt()));
        // Here -1 and -2 both keep waiting; 0 or more is a width in seconds, and any other
        // negative is shown as overflow.
        if (p && *p != -1.0f && *p != -2.0f) {
            m_pulseRunning = false;
            m_pPulse->setText(*p >= 0 ? siText(*p, "s") : QStringLiteral("overflow: choose a longer time base"));
        }
    }
}

void CPanelWnd::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // One refresh before the timer starts, so the labels are current at once rather than after the
    // first 250 ms.
    refresh();
    m_timer.start();
}

void CPanelWnd::hideEvent(QHideEvent* e)
{
    m_timer.stop();
    QWidget::hideEvent(e);
}
