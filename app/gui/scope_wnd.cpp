/*
 * The scope window: settings controls on the left, and the plot, cursor text and statistics table
 * on the right. settings() collects the controls into a ScopeSettings for m_app.sample. single()
 * runs one acquisition synchronously, handling events between slices of the wait so that Stop
 * still works. run() repeats single() through a single-shot timer whose runTurn re-arms it by
 * result. Records from a sampling, a CSV file or the sampling files all become m_acq and reach the
 * view through showRecord. The view's viewChanged and cursorsChanged signals then refresh the
 * statistics and cursor text. m_acquiring, m_running and m_stopRequested are shared by single,
 * run, stop and updateButtons.
 */
#include "scope_wnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <string>
#include <utility>

#include "app.h"
#include "channels.h"
#include "sampling_files.h"
#include "scope_view.h"
#include "si_text.h"
#include "whole_file.h"

namespace {
// Larger than any CSV of a record (24,576 samples); a bigger file is no record.
constexpr qint64 kMaxCsvBytes = 64 * 1024 * 1024;
// How long Run waits before trying again while the library is busy.
constexpr int kBusyRetryMs = 200;

// Six headers for the six columns the table is created with; updateStats fills them in this order.
const char* const kStatColumns[] = {"mean", "min", "max", "peak-peak", "RMS", "frequency"};

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// The channel list's check boxes framed in the palette's text colour: some
// styles draw the frame of an unchecked box from the window colour, which
// vanishes on a dark palette.
class CheckFrameStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the base style it is given, so a fresh style is made from the
    // application style's name instead of passing the shared application style.
    CheckFrameStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override
    {
        // The normal check box is drawn first, and the frame is added on top of it.
        QProxyStyle::drawPrimitive(pe, opt, p, w);
        if (pe != PE_IndicatorItemViewItemCheck)
            return;
        // A disabled item gets its frame from the disabled text colour.
        const QPalette::ColorGroup group = opt->state & State_Enabled ? QPalette::Active : QPalette::Disabled;
        QColor frame = opt->palette.color(group, QPalette::Text);
        frame.setAlpha(170);
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setPen(QPen(frame, 1));
        p->setBrush(Qt::NoBrush);
        // The rectangle is shrunk by one pixel at the right and bottom so the 1 px pen stays
        // inside the indicator.
        p->drawRect(QRect(opt->rect).adjusted(0, 0, -1, -1));
        p->restore();
    }
};
}  // namespace

CScopeWnd::CScopeWnd(quorin::App& app, QWidget* parent) : QWidget(parent, Qt::Window), m_app(app)
{
    setWindowTitle(QStringLiteral("Quorin - scope"));
    m_pView = new CScopeView;
    m_pStats = new QTableWidget(0, 6);
    QStringList heads;
    for (const char* c : kStatColumns)
        heads << QString::fromLatin1(c);
    m_pStats->setHorizontalHeaderLabels(heads);
    m_pStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pStats->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_pStats->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The statistics table is held to about six text lines in height.
    m_pStats->setMaximumHeight(m_pStats->fontMetrics().height() * 6);
    m_pCursorText = new QLabel;
    m_pCursorText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* right = new QVBoxLayout;
    right->addWidget(m_pView, 1);
    right->addWidget(m_pCursorText);
    right->addWidget(m_pStats);
    auto* top = new QHBoxLayout(this);
    top->addWidget(buildControls());
    top->addLayout(right, 1);

    // Statistics follow the visible time range, so they are recomputed on every zoom, pan or new
    // record.
    connect(m_pView, &CScopeView::viewChanged, this, &CScopeWnd::updateStats);
    connect(m_pView, &CScopeView::cursorsChanged, this, &CScopeWnd::updateCursorText);
    // Single-shot: runTurn re-arms the timer only after single() returns, so acquisitions never
    // overlap.
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &CScopeWnd::runTurn);
    m_pView->setMessage(QStringLiteral("Choose the channels and press Single or Run."), false);
    updateButtons();
    updateCursorText();
    resize(1040, 640);
}

QWidget* CScopeWnd::buildControls()
{
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);

    m_pChannels = new QListWidget;
    auto* checkStyle = new CheckFrameStyle;
    checkStyle->setParent(m_pChannels);   // deleted with the list
    m_pChannels->setStyle(checkStyle);
    for (const std::string& name : tvfmt::channel_names()) {
        // Only channels whose source is the converter are offered; in0 and in1 start checked.
        if (tvfmt::channel_by_name(name)->source != tvfmt::Source::converter)
            continue;   // the supply is measured by comparators, not sampled
        auto* item = new QListWidgetItem(fromStd(name), m_pChannels);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(name == "in0" || name == "in1" ? Qt::Checked : Qt::Unchecked);
    }
    // The list is about eight rows tall.
    m_pChannels->setMaximumHeight(m_pChannels->sizeHintForRow(0) * 8 + 4);
    // syncTriggerChoices needs m_pTrigger, which is created below; it is called directly once the
    // combo exists.
    connect(m_pChannels, &QListWidget::itemChanged, this, &CScopeWnd::syncTriggerChoices);
    auto* chBox = new QGroupBox(QStringLiteral("Channels"));
    (new QVBoxLayout(chBox))->addWidget(m_pChannels);
    col->addWidget(chBox);

    // Numbers are shown and read with a point, whatever the desktop's locale.
    const QLocale c = QLocale::c();
    m_pInterval = new QSpinBox;
    m_pInterval->setRange(1, 65535);
    m_pInterval->setSuffix(QStringLiteral(" \u00b5s"));
    m_pInterval->setValue(100);
    m_pCount = new QSpinBox;
    // The sample count runs from 2 to one less than kScopeRing, and the pre-trigger count from 0
    // to two less.
    m_pCount->setRange(2, static_cast<int>(quorin::kScopeRing - 1));
    m_pCount->setValue(1000);
    m_pPre = new QSpinBox;
    m_pPre->setRange(0, static_cast<int>(quorin::kScopeRing - 2));
    m_pPre->setValue(100);
    m_pTrigger = new QComboBox;
    m_pEdge = new QComboBox;
    m_pEdge->addItems({QStringLiteral("rising"), QStringLiteral("falling")});
    m_pLevel = new QDoubleSpinBox;
    m_pLevel->setRange(-100, 100);
    m_pLevel->setDecimals(3);
    m_pLevel->setSingleStep(0.1);
    m_pLevel->setSuffix(QStringLiteral(" V"));
    m_pTimeout = new QDoubleSpinBox;
    m_pTimeout->setRange(0.1, 3600);
    m_pTimeout->setDecimals(1);
    m_pTimeout->setValue(1.0);
    m_pTimeout->setSuffix(QStringLiteral(" s"));
    for (QAbstractSpinBox* s : std::initializer_list<QAbstractSpinBox*>{m_pInterval, m_pCount, m_pPre, m_pLevel, m_pTimeout})
        s->setLocale(c);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Interval"), m_pInterval);
    form->addRow(QStringLiteral("Samples"), m_pCount);
    form->addRow(QStringLiteral("Pre-trigger"), m_pPre);
    form->addRow(QStringLiteral("Trigger"), m_pTrigger);
    form->addRow(QStringLiteral("Edge"), m_pEdge);
    form->addRow(QStringLiteral("Level"), m_pLevel);
    form->addRow(QStringLiteral("Timeout"), m_pTimeout);
    auto* setBox = new QGroupBox(QStringLiteral("Sampling"));
    setBox->setLayout(form);
    col->addWidget(setBox);
    // Fills the trigger list from the default channel checks now that the combo exists.
    syncTriggerChoices();

    m_pSingle = new QPushButton(QStringLiteral("&Single"));
    m_pRun = new QPushButton(QStringLiteral("&Run"));
    m_pStop = new QPushButton(QStringLiteral("S&top"));
    // The lambda calls single() and drops the status it returns.
    connect(m_pSingle, &QPushButton::clicked, this, [this] { single(); });
    connect(m_pRun, &QPushButton::clicked, this, &CScopeWnd::run);
    connect(m_pStop, &QPushButton::clicked, this, &CScopeWnd::stop);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(m_pSingle);
    runRow->addWidget(m_pRun);
    runRow->addWidget(m_pStop);
    col->addLayout(runRow);

    m_pCursors = new QCheckBox(QStringLiteral("&Cursors"));
    // Toggling goes straight to the view, whose cursorsChanged signal then updates the cursor
    // text.
    connect(m_pCursors, &QCheckBox::toggled, m_pView, &CScopeView::setCursorsShown);
    auto* reset = new QPushButton(QStringLiteral("Show &all"));
    connect(reset, &QPushButton::clicked, m_pView, &CScopeView::resetView);
    auto* viewRow = new QHBoxLayout;
    viewRow->addWidget(m_pCursors);
    viewRow->addWidget(reset);
    col->addLayout(viewRow);

    auto* open = new QPushButton(QStringLiteral("&Open CSV..."));
    auto* saveCsvButton = new QPushButton(QStringLiteral("Save C&SV..."));
    auto* savePngButton = new QPushButton(QStringLiteral("Save &PNG..."));
    connect(open, &QPushButton::clicked, this, [this] {
        const QString p = QFileDialog::getOpenFileName(this, QStringLiteral("Open a sampling"), QString(),
                                                       QStringLiteral("CSV files (*.csv);;All files (*)"));
        if (!p.isEmpty())
            openCsv(p);
    });
    connect(saveCsvButton, &QPushButton::clicked, this, [this] {
        const QString p = QFileDialog::getSaveFileName(this, QStringLiteral("Save the sampling"), QStringLiteral("sampling.csv"),
                                                       QStringLiteral("CSV files (*.csv)"));
        if (!p.isEmpty())
            saveCsv(p);
    });
    connect(savePngButton, &QPushButton::clicked, this, [this] {
        const QString p = QFileDialog::getSaveFileName(this, QStringLiteral("Save the picture"), QStringLiteral("sampling.png"),
                                                       QStringLiteral("PNG pictures (*.png)"));
        if (!p.isEmpty())
            savePng(p);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(open);
    fileRow->addWidget(saveCsvButton);
    fileRow->addWidget(savePngButton);
    col->addLayout(fileRow);

    m_pStatus = new QLabel;
    m_pStatus->setWordWrap(true);
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(m_pStatus);
    auto* help = new QLabel(QStringLiteral("Wheel: zoom time (Ctrl: volts). Drag: pan. Right drag or Shift drag: "
                                           "zoom to the range. Double click: show all. Cursors: drag their lines."));
    help->setWordWrap(true);
    QFont small = help->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    help->setFont(small);
    col->addWidget(help);
    col->addStretch();
    // The control column is no wider than its size hint plus 40 px.
    box->setMaximumWidth(box->sizeHint().width() + 40);
    return box;
}

void CScopeWnd::syncTriggerChoices()
{
    // The trigger is one of the channels chosen, or none (start at once).
    const QString was = m_pTrigger->currentText();
    m_pTrigger->clear();
    // The "none" entry carries an empty string as data, which settings() turns into an empty
    // trigger channel.
    m_pTrigger->addItem(QStringLiteral("none (start at once)"), QString());
    for (int i = 0; i < m_pChannels->count(); ++i)
        if (m_pChannels->item(i)->checkState() == Qt::Checked)
            m_pTrigger->addItem(m_pChannels->item(i)->text(), m_pChannels->item(i)->text());
    const int at = m_pTrigger->findText(was);
    // The choice is kept by text; if it is gone, the first checked channel (index 1) is chosen, or
    // "none". For example, with in0 and in1 checked and in1 as trigger, unchecking in1 selects
    // in0.
    m_pTrigger->setCurrentIndex(at >= 0 ? at : m_pTrigger->count() > 1 ? 1 : 0);
}

quorin::ScopeSettings CScopeWnd::settings() const
{
    quorin::ScopeSettings s;
    // Channels are taken in list order, not in the order they were checked.
    for (int i = 0; i < m_pChannels->count(); ++i)
        if (m_pChannels->item(i)->checkState() == Qt::Checked)
            s.channels.push_back(m_pChannels->item(i)->text().toStdString());
    s.interval_us = static_cast<uint32_t>(m_pInterval->value());
    s.count = static_cast<uint32_t>(m_pCount->value());
    s.pre = static_cast<uint32_t>(m_pPre->value());
    // Item data rather than its text, so "none" becomes an empty string.
    s.trigger_channel = m_pTrigger->currentData().toString().toStdString();
    s.rising = m_pEdge->currentIndex() == 0;
    s.level = static_cast<float>(m_pLevel->value());
    s.timeout_s = m_pTimeout->value();
    return s;
}

void CScopeWnd::setSettings(const quorin::ScopeSettings& s)
{
    {
        // The blocker stops itemChanged from rebuilding the trigger list for each item; it is
        // rebuilt once below.
        const QSignalBlocker block(m_pChannels);
        for (int i = 0; i < m_pChannels->count(); ++i) {
            const std::string name = m_pChannels->item(i)->text().toStdString();
            const bool on = std::find(s.channels.begin(), s.channels.end(), name) != s.channels.end();
            m_pChannels->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    syncTriggerChoices();
    m_pInterval->setValue(static_cast<int>(s.interval_us));
    m_pCount->setValue(static_cast<int>(s.count));
    m_pPre->setValue(static_cast<int>(s.pre));
    const int at = m_pTrigger->findData(QString::fromStdString(s.trigger_channel));
    // A trigger channel that is not among the checked channels selects "none".
    m_pTrigger->setCurrentIndex(at >= 0 ? at : 0);
    m_pEdge->setCurrentIndex(s.rising ? 0 : 1);
    m_pLevel->setValue(s.level);
    m_pTimeout->setValue(s.timeout_s);
}

// --- running ----------------------------------------------------------------

quorin::ScopeStatus CScopeWnd::single()
{
    // The event handling inside the wait below could bring another Single or timer turn; it
    // returns Busy, which runTurn retries after kBusyRetryMs.
    if (m_acquiring)
        return quorin::ScopeStatus::Busy;   // a run is waiting already
    m_acquiring = true;
    m_stopRequested = false;
    updateButtons();
    // Between two slices of the wait: the window (and the others) answer,
    // and Stop is seen.
    const quorin::ScopeResult r = m_app.sample(settings(), [this] {
        // Handles events for at most 50 ms per slice; the wait goes on while the callback returns
        // true, and stops once Stop has set m_stopRequested.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return !m_stopRequested;
    });
    m_acquiring = false;
    updateButtons();
    if (r.status == quorin::ScopeStatus::Stopped) {
        // nothing taken: what is shown stays as it is
        showStatus(fromStd(r.message), false);
        return r.status;
    }
    if (r.has_record()) {
        // A record with the same channels, interval, count and pre-trigger count keeps the zoom;
        // any difference shows the new record in full.
        const bool same = m_hasRecord && r.acq.names == m_acq.names && r.acq.interval_us == m_acq.interval_us &&
                          r.acq.count == m_acq.count && r.acq.pre == m_acq.pre;
        m_acq = r.acq;
        m_hasRecord = true;
        showRecord(m_acq, same);
        if (m_running)
            ++m_runs;
    }
    // Ok clears the message over the plot; any other status puts the reason over whatever the view
    // holds, in red.
    if (r.status == quorin::ScopeStatus::Ok) {
        showStatus(QStringLiteral("%1 samples of %2 channel(s), %3").arg(r.acq.count).arg(r.acq.channels()).arg(fromStd(r.acq.date)),
                   false);
        m_pView->setMessage(QString(), false);
    } else {
        // Nothing of a failed run is drawn: the last good record stays with
        // the reason over it (or the reason alone).
        showStatus(fromStd(r.message), true);
        m_pView->setMessage(fromStd(r.message), true);
    }
    return r.status;
}

void CScopeWnd::run()
{
    if (m_running || m_acquiring)
        return;
    m_running = true;
    m_runs = 0;
    updateButtons();
    // Timeout 0 runs the first turn from the event loop, so run() returns before the first
    // acquisition starts.
    m_runTimer.start(0);
}

void CScopeWnd::stop()
{
    // A single() in progress sees this through its callback; m_acquiring stays true until sample
    // returns, so Stop stays enabled until then.
    m_stopRequested = true;
    m_running = false;
    m_runTimer.stop();
    updateButtons();
}

void CScopeWnd::runTurn()
{
    if (!m_running)
        return;
    // Ok, Lost and NoTrigger start the next acquisition at once, and Busy retries after
    // kBusyRetryMs; every other status, Stopped included, ends the run.
    switch (single()) {
    case quorin::ScopeStatus::Ok:
    case quorin::ScopeStatus::Lost:
    case quorin::ScopeStatus::NoTrigger:   // waits on, as a scope in normal mode
        m_runTimer.start(0);
        return;
    case quorin::ScopeStatus::Busy:
        m_runTimer.start(kBusyRetryMs);
        return;
    default:
        stop();
        return;
    }
}

void CScopeWnd::updateButtons()
{
    // Single and Run are disabled while running or acquiring, and Stop is enabled only then.
    m_pSingle->setEnabled(!m_running && !m_acquiring);
    m_pRun->setEnabled(!m_running && !m_acquiring);
    m_pStop->setEnabled(m_running || m_acquiring);
}

void CScopeWnd::closeEvent(QCloseEvent* e)
{
    // Closing the window ends a run and asks an acquisition in progress to stop.
    stop();
    QWidget::closeEvent(e);
}

void CScopeWnd::hideEvent(QHideEvent* e)
{
    stop();
    QWidget::hideEvent(e);
}

// --- showing ----------------------------------------------------------------

void CScopeWnd::showRecord(const tvfmt::Acquisition& a, bool keepView)
{
    // A record with no trigger edge gets NaN as its level, so the view draws no trigger marker.
    m_pView->setTriggerLevel(a.trigger_edge.empty() ? std::nan("") : static_cast<double>(a.trigger_level));
    // setTraces emits viewChanged, which refreshes the statistics through updateStats.
    m_pView->setTraces(quorin::traces_of(a), keepView);
}

void CScopeWnd::showStatus(const QString& text, bool error)
{
    m_pStatus->setText(text);
    QPalette p = m_pStatus->palette();
    // Errors are red; otherwise the window's own text colour is set back, which clears the red
    // left by an earlier error.
    p.setColor(QPalette::WindowText, error ? QColor(210, 30, 30) : palette().color(QPalette::WindowText));
    m_pStatus->setPalette(p);
}

void CScopeWnd::updateStats()
{
    const auto& traces = m_pView->traces();
    const CScopeView::Range r = m_pView->viewRange();
    // One row per trace; every item is replaced on each call.
    m_pStats->setRowCount(static_cast<int>(traces.size()));
    for (std::size_t k = 0; k < traces.size(); ++k) {
        // Statistics cover only the samples in the visible time range.
        const quorin::ChannelStats s = quorin::channel_stats(traces[k], r.t0, r.t1);
        auto* head = new QTableWidgetItem(fromStd(traces[k].name));
        head->setForeground(traceColor(k));
        m_pStats->setVerticalHeaderItem(static_cast<int>(k), head);
        // Indexes 0 to 4 match the first five headers; column 5 is the frequency.
        const double vals[5] = {s.mean, s.min, s.max, s.peak_to_peak, s.rms};
        for (int c = 0; c < 6; ++c) {
            QString text;
            // A trace with no samples in view shows "-" in every column.
            if (s.samples == 0)
                text = QStringLiteral("-");
            else if (c < 5)
                text = QString::number(vals[c], 'f', 4) + QStringLiteral(" V");   // one unit down a column
            else
                text = std::isnan(s.frequency_hz) ? QStringLiteral("-") : siText(s.frequency_hz, "Hz");
            m_pStats->setItem(static_cast<int>(k), c, new QTableWidgetItem(text));
        }
    }
}

void CScopeWnd::updateCursorText()
{
    if (!m_pView->cursorsShown()) {
        m_pCursorText->setText(QStringLiteral("Cursors off"));
        return;
    }
    m_pCursorText->setText(QStringLiteral("t1 = %1   t2 = %2   V1 = %3   V2 = %4   %5")
                               .arg(siText(m_pView->cursorT(0), "s"), siText(m_pView->cursorT(1), "s"),
                                    siText(m_pView->cursorV(0), "V"), siText(m_pView->cursorV(1), "V"),
                                    m_pView->cursorReadout()));
}

// --- files ------------------------------------------------------------------

bool CScopeWnd::saveCsv(const QString& path)
{
    if (!m_hasRecord) {
        showStatus(QStringLiteral("Nothing to save: no record yet."), true);
        return false;
    }
    std::string error;
    // encodeName gives the path in the local 8-bit file name encoding for the std::string writer.
    if (!tvfmt::write_whole_file(QFile::encodeName(path).toStdString(), tvfmt::csv_text(m_acq), &error)) {
        showStatus(QStringLiteral("%1 not saved: %2").arg(path, QString::fromLocal8Bit(error.c_str())), true);
        return false;
    }
    showStatus(QStringLiteral("Saved %1").arg(path), false);
    return true;
}

bool CScopeWnd::savePng(const QString& path)
{
    // grab() renders the view as it is shown, including cursors, band and message.
    if (!m_pView->grab().save(path, "PNG")) {
        showStatus(QStringLiteral("%1 not saved").arg(path), true);
        return false;
    }
    showStatus(QStringLiteral("Saved %1").arg(path), false);
    return true;
}

bool CScopeWnd::openCsv(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        showStatus(QStringLiteral("%1: %2").arg(path, f.errorString()), true);
        return false;
    }
    // Reading one byte past the limit detects an oversized file without loading all of it; the
    // limit is 64 MiB.
    const QByteArray bytes = f.read(kMaxCsvBytes + 1);
    if (bytes.size() > kMaxCsvBytes) {
        showStatus(QStringLiteral("%1: too large for a record of the box").arg(path), true);
        return false;
    }
    tvfmt::Acquisition a;
    std::string error;
    if (!tvfmt::read_csv(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &a, &error)) {
        showStatus(QStringLiteral("%1: %2").arg(path, fromStd(error)), true);
        return false;
    }
    // Stopping first keeps a Run from replacing the opened record on its next turn.
    stop();
    m_acq = std::move(a);
    m_hasRecord = true;
    // An opened file is always shown in full, not in the previous zoom.
    showRecord(m_acq, false);
    m_pView->setMessage(QString(), false);
    showStatus(QStringLiteral("Opened %1 (%2 samples of %3 channel(s), taken %4)")
                   .arg(path)
                   .arg(m_acq.count)
                   .arg(m_acq.channels())
                   .arg(fromStd(m_acq.date)),
               false);
    return true;
}

bool CScopeWnd::showSamplingFiles(const QString& dir)
{
    // Stops any run before the record is replaced, or before a failure leaves the reason over the
    // current one.
    stop();
    tvfmt::Acquisition a;
    std::string error;
    if (!quorin::read_sampling_files(QFile::encodeName(dir).toStdString(), &a, &error)) {
        // The last record stays (if any) with the reason over it.
        const QString text = QStringLiteral("No sampling to show: %1").arg(QString::fromLocal8Bit(error.c_str()));
        showStatus(text, true);
        m_pView->setMessage(text, true);
        return false;
    }
    m_acq = std::move(a);
    m_hasRecord = true;
    showRecord(m_acq, false);
    m_pView->setMessage(QString(), false);
    showStatus(QStringLiteral("The last sampling: %1 samples of in0 and in1 every %2 \u00b5s, files written %3")
                   .arg(m_acq.count)
                   .arg(2 * m_acq.interval_us)
                   .arg(fromStd(m_acq.date)),
               false);
    return true;
}
