// The scope: channels chosen by name, the sampling and trigger settings,
// Single / Run / Stop, the plot with its cursors, per-channel figures of
// what is shown, and the record saved as CSV or PNG (a CSV opened again).
// Every run goes through the core (App::sample), which refuses while a
// setup or a test command holds the library. The record the sampling
// command leaves in its four files is shown here too.
#pragma once
#include <QTimer>
#include <QWidget>

#include "acquisition.h"
#include "scope.h"

namespace quorin {
class App;
}
class CScopeView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;

class CScopeWnd : public QWidget {
    Q_OBJECT
public:
    explicit CScopeWnd(quorin::App& app, QWidget* parent = nullptr);

    // The settings as the controls hold them, and the controls set from them.
    quorin::ScopeSettings settings() const;
    void setSettings(const quorin::ScopeSettings& s);

    // One run; the result is shown (record or error). Returns its status.
    // While it waits for the trigger, events are processed: Stop ends the
    // wait (Stopped); Single and Run are off meanwhile.
    quorin::ScopeStatus single();
    // Repeats runs until stop(), one per event-loop turn.
    void run();
    // Ends Run, and a wait for the trigger.
    void stop();
    bool running() const { return m_running; }
    // A run is waiting for its trigger (the window answers meanwhile; Stop
    // ends the wait within a quarter second of the box's time).
    bool acquiring() const { return m_acquiring; }
    int runs() const { return m_runs; }   // records taken since Run

    // Files; false with the reason in the status line.
    bool saveCsv(const QString& path);
    bool savePng(const QString& path);
    bool openCsv(const QString& path);
    // Shows the record of the sampling command from its four files in `dir`
    // (a Run is stopped); false with the file that is wrong named over the plot.
    bool showSamplingFiles(const QString& dir);

    const tvfmt::Acquisition& record() const { return m_acq; }
    bool hasRecord() const { return m_hasRecord; }
    CScopeView* view() const { return m_pView; }
    QListWidget* channelList() const { return m_pChannels; }
    QTableWidget* statsTable() const { return m_pStats; }
    QLabel* statusLabel() const { return m_pStatus; }
    QLabel* cursorLabel() const { return m_pCursorText; }
    QPushButton* singleButton() const { return m_pSingle; }
    QPushButton* runButton() const { return m_pRun; }
    QPushButton* stopButton() const { return m_pStop; }
    QCheckBox* cursorsBox() const { return m_pCursors; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QWidget* buildControls();
    void showRecord(const tvfmt::Acquisition& a, bool keepView);
    void showStatus(const QString& text, bool error);
    void updateStats();
    void updateCursorText();
    void runTurn();
    void updateButtons();
    void syncTriggerChoices();

    quorin::App& m_app;
    CScopeView* m_pView = nullptr;
    QListWidget* m_pChannels = nullptr;
    QSpinBox* m_pInterval = nullptr;
    QSpinBox* m_pCount = nullptr;
    QSpinBox* m_pPre = nullptr;
    QComboBox* m_pTrigger = nullptr;
    QComboBox* m_pEdge = nullptr;
    QDoubleSpinBox* m_pLevel = nullptr;
    QDoubleSpinBox* m_pTimeout = nullptr;
    QPushButton* m_pSingle = nullptr;
    QPushButton* m_pRun = nullptr;
    QPushButton* m_pStop = nullptr;
    QCheckBox* m_pCursors = nullptr;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pCursorText = nullptr;
    QTableWidget* m_pStats = nullptr;

    tvfmt::Acquisition m_acq;
    bool m_hasRecord = false;
    bool m_running = false;
    bool m_acquiring = false;
    bool m_stopRequested = false;
    int m_runs = 0;
    QTimer m_runTimer;
};
