// The sigrok session: a zip archive that the logic-analyser programs open
// as a capture of analog channels. "metadata" is an ini text; the analog
// channels are numbered from 1 (after the logic channels, of which a
// sampling has none), and each one's samples are little-endian float32 in
// "analog-1-<channel>-<chunk>". The programs read them as volts.
#include "acquisition.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <zip.h>

namespace tvfmt {

namespace {

std::string rate_text(double hz)
{
    // the format knows whole hertz only; a rate such as 6666.67 Hz
    // (3 channels x 50 us) is written rounded
    const auto whole = static_cast<unsigned long long>(std::llround(hz));
    return std::to_string(whole) + " Hz";
}

std::string metadata_text(const Acquisition& a)
{
    std::string m;
    m += "[global]\n";
    m += "sigrok version=0.5.2\n";
    m += "\n";
    m += "[device 1]\n";
    m += "samplerate=" + rate_text(a.sample_rate_hz()) + "\n";
    m += "total probes=0\n";
    m += "total analog=" + std::to_string(a.channels()) + "\n";
    for (size_t k = 0; k < a.channels(); ++k)
        m += "analog" + std::to_string(k + 1) + "=" + a.names[k] + "\n";
    return m;
}

std::string little_endian(const float* v, size_t n)
{
    std::string b(n * 4, '\0');
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = 0;
        std::memcpy(&u, &v[i], 4);
        for (int j = 0; j < 4; ++j)
            b[i * 4 + static_cast<size_t>(j)] = static_cast<char>((u >> (8 * j)) & 0xFF);
    }
    return b;
}

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

std::string zip_text(zip_error_t* e)
{
    return std::string("zip archive: ") + zip_error_strerror(e);
}

}  // namespace

bool sigrok_session(const Acquisition& a, std::string* bytes, std::string* error)
{
    // The entries' contents must live until the archive is closed.
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back("version", "2");
    entries.emplace_back("metadata", metadata_text(a));
    for (size_t k = 0; k < a.channels(); ++k)
        entries.emplace_back("analog-1-" + std::to_string(k + 1) + "-1",
                             little_endian(a.volts.data() + k * a.count, a.count));

    zip_error_t err;
    zip_error_init(&err);
    std::unique_ptr<zip_source_t, SourceFree> mem(zip_source_buffer_create(nullptr, 0, 0, &err));
    if (!mem) {
        *error = zip_text(&err);
        zip_error_fini(&err);
        return false;
    }
    zip_t* za = zip_open_from_source(mem.get(), ZIP_TRUNCATE, &err);
    if (za == nullptr) {
        *error = zip_text(&err);
        zip_error_fini(&err);
        return false;
    }
    // closing the archive would free the source: it is read back after that
    zip_source_keep(mem.get());
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
        if (s == nullptr || zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
            if (s != nullptr)
                zip_source_free(s);
            *error = std::string("zip archive: ") + zip_strerror(za);
            zip_discard(za);
            return false;
        }
    }
    if (zip_close(za) < 0) {
        *error = std::string("zip archive: ") + zip_strerror(za);
        zip_discard(za);
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(mem.get(), &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(mem.get()) < 0) {
        *error = zip_text(zip_source_error(mem.get()));
        return false;
    }
    bytes->assign(static_cast<size_t>(st.size), '\0');
    const zip_int64_t got = zip_source_read(mem.get(), bytes->data(), st.size);
    zip_source_close(mem.get());
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
        *error = "zip archive: could not read the archive back";
        return false;
    }
    return true;
}

}  // namespace tvfmt
