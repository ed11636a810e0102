// The plot of the last transient sampling: both channels in volts over
// milliseconds relative to the trigger, the trigger instant as a vertical
// line and the samples before it on a shaded background. It reads the four
// files the sampling command writes (CH0TIME.DAT, CH0VOLT.DAT, CH1TIME.DAT,
// CH1VOLT.DAT: 500 little-endian 32-bit floats each, times in seconds).
#pragma once
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <vector>

struct SampledChannel {
    std::vector<float> t_ms;   // milliseconds relative to the trigger
    std::vector<float> volts;
};

struct SamplingData {
    SampledChannel ch[2];
    QDateTime written;   // newest of the four files
};

// Reads the four files in `dir`. On failure returns false and says which
// file is missing or has the wrong size in `error`.
bool readSamplingFiles(const QString& dir, SamplingData* out, QString* error);

class CSamplingWnd : public QWidget {
    Q_OBJECT
public:
    explicit CSamplingWnd(QWidget* parent = nullptr);
    // (Re)reads the files; the window shows the plot or what went wrong.
    bool reload(const QString& dir);
    const SamplingData& data() const { return m_data; }
    const QString& error() const { return m_strError; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SamplingData m_data;
    QString m_strError;
    bool m_bValid = false;
};
