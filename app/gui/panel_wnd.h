// The test panel: the box's state at a glance and by hand. Every analog
// input refreshed four times a second (the supply every two seconds: its
// measurement takes about 80 ms), both outputs set by a spin box or a
// slider, P0 written bit by bit and P1 read, the frequency and pulse-width
// measurements started by a button, the event counters with their resets.
// The expansion card's section opens when "Expansion card fitted" is
// checked (the library cannot tell whether a card is there; the choice is
// kept in the settings): the directions of its four port groups, its
// three ports written and read, its eight D/A channels.
// It acts only while the core lets it (a box initialised, no setup or test
// command running) and says why otherwise.
#pragma once
#include <QTimer>
#include <QWidget>

namespace quorin {
class App;
}
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

class CPanelWnd : public QWidget {
    Q_OBJECT
public:
    explicit CPanelWnd(quorin::App& app, QWidget* parent = nullptr);

    // One refresh now (the timer does the same).
    void refresh();

    QLabel* inputLabel(int i) const { return m_pInputs[i]; }   // 0-11, 12 ref, 13 zero, 14 supply
    QDoubleSpinBox* outputBox(int i) const { return m_pOutBox[i]; }
    QSlider* outputSlider(int i) const { return m_pOutSlider[i]; }
    QCheckBox* p0Bit(int bit) const { return m_pP0[bit]; }
    QLabel* p1Label() const { return m_pP1; }
    QLabel* frequencyLabel() const { return m_pFreq; }
    QPushButton* frequencyStart() const { return m_pFreqStart; }
    QSpinBox* gateBox() const { return m_pGate; }
    QLabel* pulseLabel() const { return m_pPulse; }
    QLabel* counterLabel(int i) const { return m_pCount[i]; }   // 0-2, 3 = 32-bit
    QLabel* statusLabel() const { return m_pStatus; }
    QCheckBox* cardFitted() const { return m_pCardFitted; }
    QCheckBox* cardDirection(int group) const { return m_pCardDir[group]; }
    QSpinBox* cardOut(int port) const { return m_pCardOut[port - 1]; }   // 1-3
    QLabel* cardIn(int port) const { return m_pCardIn[port - 1]; }
    QDoubleSpinBox* cardDa(int channel) const { return m_pCardDa[channel - 1]; }   // 1-8
    uint8_t p0Value() const;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QGroupBox* buildInputs();
    QGroupBox* buildOutputs();
    QGroupBox* buildDigital();
    QGroupBox* buildTimers();
    QGroupBox* buildCard();
    void setOutput(int i, double volts);
    void setAvailable(const QString& why);

    quorin::App& m_app;
    QTimer m_timer;
    int m_tick = 0;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pInputs[15] = {};
    QDoubleSpinBox* m_pOutBox[2] = {};
    QSlider* m_pOutSlider[2] = {};
    QLabel* m_pOutNote[2] = {};
    QCheckBox* m_pP0[8] = {};
    QLabel* m_pP1 = nullptr;
    QLabel* m_pP1Bits[8] = {};
    QSpinBox* m_pGate = nullptr;
    QPushButton* m_pFreqStart = nullptr;
    QLabel* m_pFreq = nullptr;
    bool m_freqRunning = false;
    QComboBox* m_pPulseBase = nullptr;
    QPushButton* m_pPulseStart = nullptr;
    QLabel* m_pPulse = nullptr;
    bool m_pulseRunning = false;
    QLabel* m_pCount[4] = {};
    QCheckBox* m_pCardFitted = nullptr;
    QGroupBox* m_pCard = nullptr;
    QCheckBox* m_pCardDir[4] = {};
    QSpinBox* m_pCardOut[3] = {};
    QLabel* m_pCardIn[3] = {};
    QDoubleSpinBox* m_pCardDa[8] = {};
    QList<QWidget*> m_controls;   // enabled only while the box can be used
};
