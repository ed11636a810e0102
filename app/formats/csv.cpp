/*
 * Gives an acquisition's sample timing and writes it as CSV: rows are timed from the trigger by
 * row_time_us, each channel's lag within a scan comes from offset_us, and csv_text lists the
 * settings as "#" lines, then a header, then one row per sample. format_of picks the file format
 * from the extension.
 */
#include "acquisition.h"
#include "numbers.h"

namespace tvfmt {

int64_t Acquisition::row_time_us(uint32_t n) const
{
    // A row spans one scan of all channels; e.g. pre 100, 3 channels, 100 us puts row 0 at -100 *
    // 3 * 100 = -30000 us.
    const int64_t scans = static_cast<int64_t>(n) - static_cast<int64_t>(pre);
    return scans * static_cast<int64_t>(channels()) * interval_us;
}

uint32_t Acquisition::offset_us(size_t k) const
{
    // entries are converted in list order, round and round: the entries
    // after the trigger entry follow it in the same scan, those before it
    // come at the end of that scan
    const size_t n = channels();
    const size_t t = static_cast<size_t>(trigger_entry - 1);
    // E.g. 3 channels with trigger entry 2 at 100 us: entry 2 lags 0 us, entry 3 100 us, entry 1
    // 200 us.
    return static_cast<uint32_t>(((k + n - t) % n) * interval_us);
}

double Acquisition::sample_rate_hz() const
{
    // E.g. 3 channels at 100 us give 1e6 / 300, about 3333.3 samples per second each.
    return 1e6 / (static_cast<double>(interval_us) * static_cast<double>(channels()));
}

std::string format_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // The dot must follow the last slash, so "dir.x/file" has no format.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == "csv" || ext == "sr" ? ext : "";
}

std::string csv_text(const Acquisition& a)
{
    const size_t n = a.channels();
    std::string s;
    s.reserve(64 + (a.count + 12) * (12 + 12 * n));
    s += "# tarvenix sampling\n";
    s += "# date: " + a.date + "\n";
    s += "# box: " + a.box + "\n";
    s += "# calibration: " + a.calibration + "\n";
    // The product is taken in 64 bits so it cannot wrap.
    s += "# interval: " + std::to_string(a.interval_us) + " us between conversions, " +
         std::to_string(uint64_t(a.interval_us) * n) + " us per channel\n";
    if (a.trigger_edge.empty()) {
        s += "# trigger: none\n";
    } else {
        s += "# trigger: " + a.trigger_channel + " " + a.trigger_edge + " " + float_text(a.trigger_level) + " V\n";
    }
    s += "# pre-trigger: " + std::to_string(a.pre) + " samples per channel\n";
    s += "# lost-sample events: " + std::to_string(a.lost) + "\n";
    s += "# sampled after the row's time:";
    for (size_t k = 0; k < n; ++k)
        s += (k ? ", " : " ") + a.names[k] + " +" + std::to_string(a.offset_us(k)) + " us";
    s += "\n";
    s += "time [s]";
    for (size_t k = 0; k < n; ++k)
        s += "," + a.names[k] + " [" + a.units[k] + "]";
    s += "\n";
    for (uint32_t i = 0; i < a.count; ++i) {
        s += micros_as_seconds(a.row_time_us(i));
        for (size_t k = 0; k < n; ++k) {
            s += ',';
            // Storage is channel by channel, but the text goes row by row across channels.
            s += float_text(a.volts[k * a.count + i]);
        }
        s += '\n';
    }
    return s;
}

}  // namespace tvfmt
